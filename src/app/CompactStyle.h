// The main window has a fixed size of 700 x 420. GTK's default theme pads
// entries, spin buttons and combo boxes generously enough that the settings
// column would not fit; this style tightens those paddings for this program.
#pragma once

void ApplyCompactStyle();
