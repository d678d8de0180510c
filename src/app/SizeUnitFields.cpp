#include "SizeUnitFields.h"

#include <algorithm>
#include <cmath>

#include <wx/choice.h>
#include <wx/spinctrl.h>

#include "GtkControls.h"
#include "settings/SettingsSchema.h"
#include "settings/Units.h"

namespace mivora::app {

namespace {

// The choice's entries: px, mm, cm, in.
const PrintUnit kUnits[] = {PrintUnit::Pixels, PrintUnit::Millimetre, PrintUnit::Centimetre,
                            PrintUnit::Inch};
// The decimals of each: a tenth of a millimetre and a hundredth of a
// centimetre or an inch are a pixel or three at a print resolution of 300.
const int kDigits[] = {0, 1, 2, 2};
// What an arrow adds.
const double kSteps[] = {1, 1, 0.1, 0.1};
const char* const kMembers[] = {"width", "height"};

PrintUnit UnitAt(int index) { return kUnits[std::clamp(index, 0, 3)]; }

double Rounded(double value, int digits) {
    const double scale = std::pow(10.0, digits);
    return std::round(value * scale) / scale;
}

}  // namespace

SizeUnitFields::SizeUnitFields(wxSpinCtrl* width, wxSpinCtrl* height, wxChoice* unit,
                               std::function<int()> dpi)
    : m_fields{{width}, {height}}, m_unit(unit), m_dpi(std::move(dpi)) {
    m_unit->Bind(wxEVT_CHOICE, &SizeUnitFields::OnChoice, this);
    m_unit->Bind(wxEVT_UPDATE_UI, &SizeUnitFields::OnUpdateUI, this);
}

SizeUnitFields::~SizeUnitFields() {
    m_unit->Unbind(wxEVT_CHOICE, &SizeUnitFields::OnChoice, this);
    m_unit->Unbind(wxEVT_UPDATE_UI, &SizeUnitFields::OnUpdateUI, this);
}

int SizeUnitFields::FieldPixels(int index) const {
    const Field& field = m_fields[index];
    const SettingRow& row = *FindSetting(kMembers[index]);
    const double value = SpinNumber(field.spin);
    if (m_shownUnit == 0)
        return static_cast<int>(std::clamp<double>(std::round(value), row.low, row.high));
    const int now = m_dpi();
    // Unchanged since it was converted: the pixels it was converted from.
    if (field.shown >= 0 && value == field.shown && (now == m_shownDpi || now <= 0))
        return field.pixels;
    const long long pixels = PrintLengthPixels(wxString::FromCDouble(value),
                                               UnitAt(m_shownUnit), now > 0 ? now : m_shownDpi);
    return static_cast<int>(std::clamp<long long>(pixels, row.low, row.high));
}

void SizeUnitFields::Format(int unit, int dpi) {
    for (int i = 0; i < 2; ++i) {
        wxSpinCtrl* spin = m_fields[i].spin;
        const SettingRow& row = *FindSetting(kMembers[i]);
        if (unit == 0 || dpi <= 0) {
            SetSpinDecimals(spin, 0, static_cast<double>(row.low), static_cast<double>(row.high),
                            1);
            continue;
        }
        const int digits = kDigits[unit];
        const double scale = std::pow(10.0, digits);
        const double high =
            std::floor(PixelsAsLength(row.high, UnitAt(unit), dpi) * scale) / scale;
        SetSpinDecimals(spin, digits, 1 / scale, high, kSteps[unit]);
    }
}

void SizeUnitFields::ConvertTo(int unit, int dpi) {
    if (dpi <= 0) unit = 0;
    const int pixels[2] = {FieldPixels(0), FieldPixels(1)};
    Format(unit, dpi);
    for (int i = 0; i < 2; ++i) {
        Field& field = m_fields[i];
        const double value =
            unit == 0 ? pixels[i]
                      : Rounded(PixelsAsLength(pixels[i], UnitAt(unit), dpi), kDigits[unit]);
        SetSpinNumber(field.spin, value);
        field.shown = SpinNumber(field.spin);
        field.pixels = pixels[i];
    }
    m_shownUnit = unit;
    m_shownDpi = dpi;
    if (m_unit->GetSelection() != unit) m_unit->SetSelection(unit);
}

void SizeUnitFields::ShowPixels(int width, int height) {
    Format(0, 0);
    m_shownUnit = 0;
    m_shownDpi = 0;
    m_unit->SetSelection(0);
    m_fields[0].spin->SetValue(width);
    m_fields[1].spin->SetValue(height);
    for (Field& field : m_fields) field.shown = -1;
}

void SizeUnitFields::OnChoice(wxCommandEvent& event) {
    ConvertTo(event.GetSelection(), m_dpi());
}

void SizeUnitFields::OnUpdateUI(wxUpdateUIEvent& event) {
    // A print unit needs a resolution: without one the choice is off, and
    // the sizes are pixels.
    const int dpi = m_dpi();
    event.Enable(dpi > 0);
    if (m_shownUnit == 0 || dpi == m_shownDpi) return;
    if (dpi <= 0) {
        // The resolution removed: the lengths back to the pixels they were.
        ConvertTo(0, m_shownDpi);
        return;
    }
    // Another resolution: the lengths stay (they are the print's), and
    // stand for other pixels.
    Format(m_shownUnit, dpi);
    for (Field& field : m_fields) field.shown = -1;
    m_shownDpi = dpi;
}

}  // namespace mivora::app
