#include "OutputMenu.h"

#include <cmath>

#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/window.h>

#include "GtkControls.h"
#include "QualityDialog.h"
#include "formats/JxlFormat.h"
#include "formats/TiffCodec.h"
#include "pipeline/ConversionPlan.h"
#include "settings/SettingsSchema.h"
#include "settings/Units.h"

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

}  // namespace

OutputMenu::OutputMenu(wxWindow* frame, wxMenu* menu, wxMenu* files)
    : m_frame(frame), m_menu(menu) {
    files->Append(ID_MENU_MAX_SIZE, U8("ファイルサイズの上限..."));
    files->Append(ID_MENU_MIN_QUALITY, U8("上限での最低品質..."));
    // A format's items together, after the frame's JPEG 品質...
    m_jpegMenu = new wxMenu();
    m_jpegMenu->AppendCheckItem(ID_MENU_JPEG_PROGRESSIVE, U8("プログレッシブ"));
    m_jpegMenu->AppendCheckItem(ID_MENU_JPEG_OPTIMIZE, U8("ハフマン表を最適化"));
    m_jpegMenu->AppendSeparator();
    m_jpegMenu->AppendRadioItem(ID_MENU_SUBSAMPLING_DEFAULT, U8("色差 4:2:0 (標準)"));
    m_jpegMenu->AppendRadioItem(ID_MENU_SUBSAMPLING_422, U8("色差 4:2:2"));
    m_jpegMenu->AppendRadioItem(ID_MENU_SUBSAMPLING_444, U8("色差 4:4:4 (間引きなし)"));
    menu->AppendSubMenu(m_jpegMenu, U8("JPEG の保存方式"));
    menu->AppendSeparator();
    menu->AppendCheckItem(ID_MENU_PNG_PALETTE, U8("PNG を減色して保存"));
    menu->Append(ID_MENU_PNG_COLORS, U8("PNG の色数..."));
    menu->Append(ID_MENU_DITHER, U8("ディザリング..."));
    menu->AppendSeparator();
    menu->Append(ID_MENU_JXL_QUALITY, U8("JPEG XL 品質..."));
    menu->AppendCheckItem(ID_MENU_JXL_LOSSLESS, U8("JPEG XL を可逆圧縮で保存"));
    wxMenu* tiff = new wxMenu();
    tiff->AppendRadioItem(ID_MENU_TIFF_NONE, U8("圧縮なし (標準)"));
    tiff->AppendRadioItem(ID_MENU_TIFF_LZW, U8("LZW (可逆)"));
    tiff->AppendRadioItem(ID_MENU_TIFF_DEFLATE, U8("Deflate (可逆)"));
    tiff->AppendRadioItem(ID_MENU_TIFF_JPEG, U8("JPEG (非可逆)"));
    menu->AppendSubMenu(tiff, U8("TIFF の圧縮"));
    files->Append(ID_MENU_DPI, U8("解像度 (dpi)..."));
    m_datesMenu = new wxMenu();
    m_datesMenu->AppendRadioItem(ID_MENU_DATES_WRITTEN, U8("保存した日時"));
    m_datesMenu->AppendRadioItem(ID_MENU_DATES_SOURCE, U8("元画像の更新日時"));
    m_datesMenu->AppendRadioItem(ID_MENU_DATES_TAKEN, U8("撮影日時 (なければ元画像の更新日時)"));
    files->AppendSubMenu(m_datesMenu, U8("出力ファイルの更新日時"));

    frame->Bind(wxEVT_MENU, &OutputMenu::OnMaxSize, this, ID_MENU_MAX_SIZE);
    frame->Bind(wxEVT_MENU, &OutputMenu::OnMinQuality, this, ID_MENU_MIN_QUALITY);
    frame->Bind(wxEVT_MENU, &OutputMenu::OnPngColors, this, ID_MENU_PNG_COLORS);
    frame->Bind(wxEVT_MENU, &OutputMenu::OnDither, this, ID_MENU_DITHER);
    frame->Bind(wxEVT_MENU, &OutputMenu::OnJxlQuality, this, ID_MENU_JXL_QUALITY);
    frame->Bind(wxEVT_MENU, &OutputMenu::OnDpi, this, ID_MENU_DPI);
}

OutputMenu::~OutputMenu() {
    m_frame->Unbind(wxEVT_MENU, &OutputMenu::OnMaxSize, this, ID_MENU_MAX_SIZE);
    m_frame->Unbind(wxEVT_MENU, &OutputMenu::OnMinQuality, this, ID_MENU_MIN_QUALITY);
    m_frame->Unbind(wxEVT_MENU, &OutputMenu::OnPngColors, this, ID_MENU_PNG_COLORS);
    m_frame->Unbind(wxEVT_MENU, &OutputMenu::OnDither, this, ID_MENU_DITHER);
    m_frame->Unbind(wxEVT_MENU, &OutputMenu::OnJxlQuality, this, ID_MENU_JXL_QUALITY);
    m_frame->Unbind(wxEVT_MENU, &OutputMenu::OnDpi, this, ID_MENU_DPI);
}

void OutputMenu::Capture(mivora::RunSettings& settings) const {
    settings.maxBytes = m_maxBytes;
    settings.minQuality = m_minQuality;
    long tiff = 0;
    for (long i = 0; i < mivora::kTiffCompressionCount; ++i)
        if (m_menu->IsChecked(ID_MENU_TIFF_NONE + i)) tiff = i;
    settings.encoders.Set("tiffCompression", tiff);
    settings.encoders.Set("jpegProgressive", m_menu->IsChecked(ID_MENU_JPEG_PROGRESSIVE));
    settings.encoders.Set("jpegOptimize", m_menu->IsChecked(ID_MENU_JPEG_OPTIMIZE));
    settings.encoders.Set("jpegSubsampling", m_menu->IsChecked(ID_MENU_SUBSAMPLING_444)   ? 1
                               : m_menu->IsChecked(ID_MENU_SUBSAMPLING_422) ? 2
                                                                            : 0);
    settings.encoders.Set("pngColors", m_menu->IsChecked(ID_MENU_PNG_PALETTE) ? m_pngColors : 0);
    settings.encoders.Set("ditherPercent", m_ditherPercent);
    settings.encoders.Set("jxlQuality", m_jxlQuality);
    settings.encoders.Set("jxlLossless", m_menu->IsChecked(ID_MENU_JXL_LOSSLESS));
    settings.dpi = m_dpi;
    settings.keepDates = m_datesMenu->IsChecked(ID_MENU_DATES_TAKEN)    ? 2
                         : m_datesMenu->IsChecked(ID_MENU_DATES_SOURCE) ? 1
                                                                        : 0;
}

void OutputMenu::Apply(const mivora::RunSettings& settings) {
    m_maxBytes = settings.maxBytes;
    m_minQuality = settings.minQuality;
    const long tiff = settings.encoders.Get("tiffCompression");
    if (tiff >= 0 && tiff < mivora::kTiffCompressionCount)
        m_menu->Check(ID_MENU_TIFF_NONE + static_cast<int>(tiff), true);
    m_menu->Check(ID_MENU_JPEG_PROGRESSIVE, settings.encoders.Get("jpegProgressive"));
    m_menu->Check(ID_MENU_JPEG_OPTIMIZE, settings.encoders.Get("jpegOptimize"));
    m_menu->Check(settings.encoders.Get("jpegSubsampling") == 1   ? ID_MENU_SUBSAMPLING_444
                  : settings.encoders.Get("jpegSubsampling") == 2 ? ID_MENU_SUBSAMPLING_422
                                                  : ID_MENU_SUBSAMPLING_DEFAULT,
                  true);
    m_menu->Check(ID_MENU_PNG_PALETTE, settings.encoders.Get("pngColors") > 0);
    const long colors = settings.encoders.Get("pngColors");
    if (colors >= 2 && colors <= 256) m_pngColors = static_cast<int>(colors);
    m_ditherPercent = settings.encoders.Get("ditherPercent");
    m_jxlQuality = settings.encoders.Get("jxlQuality");
    m_menu->Check(ID_MENU_JXL_LOSSLESS, settings.encoders.Get("jxlLossless"));
    m_dpi = settings.dpi;
    m_datesMenu->Check(settings.keepDates == 2   ? ID_MENU_DATES_TAKEN
                       : settings.keepDates == 1 ? ID_MENU_DATES_SOURCE
                                                 : ID_MENU_DATES_WRITTEN,
                       true);
}

void OutputMenu::OnMaxSize(wxCommandEvent&) {
    // Asked again until it is empty (no limit) or a size, or cancelled.
    wxString text = m_maxBytes > 0 ? mivora::FormatByteSize(m_maxBytes) : wxString();
    for (;;) {
        wxTextEntryDialog dialog(
            m_frame,
            U8("出力ファイルの大きさの上限 (単位はバイト。例: 500K = 500KB = 500,000 バイト、\n"
               "500Ki = 512,000 バイト、2M = 2,000,000 バイト、2Mi = 2,097,152 バイト)。\n"
               "空欄にすると上限なし。"),
            U8("ファイルサイズの上限"), text);
        GiveFieldsTheirHeight(dialog);
        if (dialog.ShowModal() != wxID_OK) return;
        text = dialog.GetValue().Strip(wxString::both);
        long long bytes = 0;
        if (text.empty()) {
            m_maxBytes = 0;
            return;
        }
        if (mivora::ParseByteSize(text, bytes)) {
            m_maxBytes = bytes;
            return;
        }
        wxMessageBox(wxString::Format(_("'%s' is not a file size (for example 500K, 2M, 800KB "
                                        "or 150000)"),
                                      text),
                     U8("ファイルサイズの上限"), wxOK | wxICON_ERROR, m_frame);
    }
}

void OutputMenu::OnMinQuality(wxCommandEvent&) {
    // The floor of the size limit's search, on each lossy format's scale.
    const mivora::SettingRow& row = *mivora::FindSetting("minQuality");
    QualityDialog dialog(m_frame, U8("上限での最低品質"),
                         U8("ファイルサイズの上限で下げてよい最低の品質:"), m_minQuality, row.low,
                         row.high, row.Default());
    if (dialog.ShowModal() == wxID_OK) m_minQuality = dialog.GetValue();
}

void OutputMenu::OnPngColors(wxCommandEvent&) {
    const mivora::SettingRow& row = *mivora::FindSetting("pngColors");
    QualityDialog dialog(m_frame, U8("PNG の色数"), U8("色数:"), m_pngColors, row.low, row.high,
                         row.high);
    if (dialog.ShowModal() != wxID_OK) return;
    m_pngColors = dialog.GetValue();
    m_menu->Check(ID_MENU_PNG_PALETTE, true);  // asking for a count means using it
}

void OutputMenu::OnDither(wxCommandEvent&) {
    // 0 is a value here (no dithering), so the dialog shows it as it is.
    const mivora::SettingRow& row = *mivora::FindSetting("ditherPercent");
    QualityDialog dialog(m_frame, U8("ディザリング"), U8("ディザリング (%):"), m_ditherPercent,
                         row.low, row.high, row.Default());
    dialog.SetValue(m_ditherPercent);
    if (dialog.ShowModal() == wxID_OK) m_ditherPercent = dialog.GetValue();
}

void OutputMenu::OnJxlQuality(wxCommandEvent&) {
    const mivora::SettingRow& row = *mivora::FindSetting("jxlQuality");
    QualityDialog dialog(m_frame, U8("JPEG XL 品質"), U8("JPEG XL 品質:"), m_jxlQuality, row.low,
                         row.high, mivora::kDefaultJxlQuality);
    if (dialog.ShowModal() == wxID_OK) m_jxlQuality = dialog.GetValue();
}

void OutputMenu::OnDpi(wxCommandEvent&) {
    // 0 here is none written, the setting's default.
    const mivora::SettingRow& row = *mivora::FindSetting("dpi");
    QualityDialog dialog(m_frame, U8("解像度"), U8("解像度 (dpi、0 は書かない):"), m_dpi,
                         row.Default(), row.high, row.Default());
    if (dialog.ShowModal() == wxID_OK) m_dpi = dialog.GetValue();
}
