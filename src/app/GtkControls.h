// What the toolkit does not reach on GTK: a spin control's typed text, the
// name that screen readers say for a control, and the program's name on the
// desktop.
#pragma once

#include <wx/string.h>

class wxDialog;
class wxDirDialog;
class wxListBox;
class wxSpinCtrl;
class wxWindow;

// Commits what was typed into `spin` but not yet entered (GTK keeps it as
// text until Enter or a change of focus): the value is parsed and held to the
// control's range, and the field then shows the value the control holds.
void CommitTypedValue(wxSpinCtrl* spin);

// A spin control with decimals, which wxSpinCtrl does not have: its GTK spin
// button shows `digits` of them and holds a number in [low, high], an arrow
// adding `step`. With no digits it is a whole-number control again, of that
// range.
void SetSpinDecimals(wxSpinCtrl* spin, int digits, double low, double high, double step);
// The number the control holds, its decimals included (wxSpinCtrl's
// GetValue gives the whole part), and setting it (held to the range).
double SpinNumber(const wxSpinCtrl* spin);
void SetSpinNumber(wxSpinCtrl* spin, double value);

// Selects every row of a list box of several selections in one go (one
// call however many rows there are).
void SelectAllRows(wxListBox* list);

// Lets the folder chooser make a new folder (its "create folder" button).
void AllowCreatingFolders(wxDirDialog& dialog);
bool CanCreateFolders(wxDirDialog& dialog);

// The accessible name of `window`'s widget (ATK), which screen readers say
// for a control that has no text of its own, such as a picture button.
void SetAccessibleName(wxWindow* window, const wxString& name);
wxString AccessibleName(wxWindow* window);

// The height GTK asks for `field` (a single-line text field) in the theme
// and font it has now.
int NaturalFieldHeight(wxWindow* field);
// Gives every single-line text field under `top` at least that height. The
// toolkit's best size of a field adds the offset of the text inside it,
// which is negative until the field has been given a size: a field measured
// before its window is shown came out several pixels lower than GTK asks
// for (15 px for 24), and its descenders and underscores were cut off.
void GiveFieldsTheirHeight(wxWindow* top);
// The same for a dialog made by the toolkit (a wxTextEntryDialog), which is
// then fitted again around its fields.
void GiveFieldsTheirHeight(wxDialog& dialog);

// Names the program `id` for the desktop (the X window class and the Wayland
// application id), which is how a window is matched to the launcher of that
// id. Called before the toolkit starts.
void SetDesktopApplicationId(const char* id);
