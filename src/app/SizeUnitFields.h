// 幅 and 縦 in the unit of the choice beside them: pixels, or a print length
// (mm, cm, in) at the resolution the outputs get (出力ファイル > 解像度).
// Choosing another unit converts the numbers in the fields: pixels are whole
// numbers, a length has the decimals of its unit (mm one, cm and in two),
// and the pixels a length was shown for are kept, so that going back gives
// them again, not a pixel off, until the number is changed.
#pragma once

#include <functional>

class wxChoice;
class wxCommandEvent;
class wxSpinCtrl;
class wxUpdateUIEvent;

namespace mivora::app {

class SizeUnitFields {
public:
    // `width` and `height` are the spin controls of the pixel ranges of
    // their settings; `unit` lists px, mm, cm and in; `dpi` says the
    // resolution the outputs get, 0 for none (the unit is then pixels).
    SizeUnitFields(wxSpinCtrl* width, wxSpinCtrl* height, wxChoice* unit,
                   std::function<int()> dpi);
    ~SizeUnitFields();
    SizeUnitFields(const SizeUnitFields&) = delete;
    SizeUnitFields& operator=(const SizeUnitFields&) = delete;

    // The sizes in whole pixels (1 ... the settings' highest), as the batch
    // takes them.
    int WidthPixels() const { return FieldPixels(0); }
    int HeightPixels() const { return FieldPixels(1); }
    // Shows sizes in pixels (settings applied), the unit back to px.
    void ShowPixels(int width, int height);

private:
    struct Field {
        wxSpinCtrl* spin;
        // What the field showed when it was last converted, and the pixels
        // that was for; -1: nothing kept.
        double shown = -1;
        int pixels = 0;
    };
    int FieldPixels(int index) const;
    // Converts the fields into `unit` at `dpi`.
    void ConvertTo(int unit, int dpi);
    // The fields' decimals, range and step for `unit` at `dpi`.
    void Format(int unit, int dpi);
    void OnChoice(wxCommandEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);

    Field m_fields[2];
    wxChoice* m_unit;
    std::function<int()> m_dpi;
    int m_shownUnit = 0;  // the choice's index the fields are in
    int m_shownDpi = 0;   // the resolution their lengths were converted at
};

}  // namespace mivora::app
