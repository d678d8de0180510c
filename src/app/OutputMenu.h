// The 設定 menu's items for the output files themselves: the JPEG writer's
// settings, the palette PNG and its dithering, JPEG XL and TIFF's compression
// (in 出力形式の設定), and the size limit with its lowest quality, the
// resolution and the outputs' dates (in 出力ファイル).
// It keeps the values its dialogs set, and reads them into and out of the
// run settings, so that the main window only builds it, captures it and
// applies it.
#pragma once

#include <wx/event.h>
#include <wx/menu.h>

#include "CommandIds.h"
#include "settings/RunSettings.h"

class wxWindow;

// The items' identifiers, from their block (CommandIds.h).
enum {
    ID_MENU_MAX_SIZE = mivora::app::kOutputCommands.first,
    ID_MENU_JPEG_PROGRESSIVE,
    ID_MENU_JPEG_OPTIMIZE,
    ID_MENU_SUBSAMPLING_DEFAULT,  // JPEG の色差: radio items
    ID_MENU_SUBSAMPLING_444,
    ID_MENU_SUBSAMPLING_422,
    ID_MENU_PNG_PALETTE,
    ID_MENU_PNG_COLORS,
    ID_MENU_DITHER,
    ID_MENU_JXL_QUALITY,
    ID_MENU_JXL_LOSSLESS,
    ID_MENU_DPI,
    ID_MENU_DATES_WRITTEN,  // 更新日時: radio items
    ID_MENU_DATES_SOURCE,
    ID_MENU_DATES_TAKEN,
    ID_MENU_MIN_QUALITY,
    ID_MENU_TIFF_NONE,  // TIFF の圧縮: radio items, in the order of TiffCompression
    ID_MENU_TIFF_LZW,
    ID_MENU_TIFF_DEFLATE,
    ID_MENU_TIFF_JPEG,
    ID_OUTPUT_COMMANDS_END
};
static_assert(mivora::app::Fits(mivora::app::kOutputCommands, ID_OUTPUT_COMMANDS_END));

class OutputMenu : public wxEvtHandler {
public:
    // Appends the encoders' items to `menu` and those of the files
    // themselves to `files`; their commands, sent to `frame`, are handled
    // here (the dialogs are modal over `frame`).
    OutputMenu(wxWindow* frame, wxMenu* menu, wxMenu* files);
    ~OutputMenu() override;
    OutputMenu(const OutputMenu&) = delete;
    OutputMenu& operator=(const OutputMenu&) = delete;

    void Capture(mivora::RunSettings& settings) const;
    void Apply(const mivora::RunSettings& settings);

    long long MaxBytes() const { return m_maxBytes; }
    int Dpi() const { return m_dpi; }
    wxMenu* JpegMenu() const { return m_jpegMenu; }
    wxMenu* DatesMenu() const { return m_datesMenu; }

private:
    void OnMaxSize(wxCommandEvent&);
    void OnMinQuality(wxCommandEvent&);
    void OnPngColors(wxCommandEvent&);
    void OnDither(wxCommandEvent&);
    void OnJxlQuality(wxCommandEvent&);
    void OnDpi(wxCommandEvent&);

    wxWindow* m_frame;
    wxMenu* m_menu;       // the encoders' items, m_jpegMenu among them
    wxMenu* m_jpegMenu;
    wxMenu* m_datesMenu;  // in the files' menu
    long long m_maxBytes = 0;
    int m_minQuality = 50;
    int m_pngColors = 256;
    int m_ditherPercent = 100;
    int m_jxlQuality = 0;
    int m_dpi = 0;
};
