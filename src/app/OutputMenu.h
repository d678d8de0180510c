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

#include "settings/RunSettings.h"

class wxWindow;

enum {
    ID_MENU_MAX_SIZE = 6201,
    ID_MENU_JPEG_PROGRESSIVE = 6202,
    ID_MENU_JPEG_OPTIMIZE = 6203,
    ID_MENU_SUBSAMPLING_DEFAULT = 6204,  // JPEG の色差: radio items
    ID_MENU_SUBSAMPLING_444 = 6205,
    ID_MENU_SUBSAMPLING_422 = 6206,
    ID_MENU_PNG_PALETTE = 6207,
    ID_MENU_PNG_COLORS = 6208,
    ID_MENU_DITHER = 6209,
    ID_MENU_JXL_QUALITY = 6210,
    ID_MENU_JXL_LOSSLESS = 6211,
    ID_MENU_DPI = 6212,
    ID_MENU_DATES_WRITTEN = 6213,  // 更新日時: radio items
    ID_MENU_DATES_SOURCE = 6214,
    ID_MENU_DATES_TAKEN = 6215,
    ID_MENU_MIN_QUALITY = 6216,
    ID_MENU_TIFF_NONE = 6217,  // TIFF の圧縮: radio items, in the order of TiffCompression
    ID_MENU_TIFF_LZW = 6218,
    ID_MENU_TIFF_DEFLATE = 6219,
    ID_MENU_TIFF_JPEG = 6220,
};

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
