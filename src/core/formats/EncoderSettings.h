// The settings of an output format's encoder, each declared once, in the
// format's own file, as a part of its row of the format table: its name,
// range and default, its command-line option, help and settings-file key,
// how the encode step hands it to the encoder, and which of them is the
// format's quality (the one a size limit searches, down to its floor).
//
// Everything else is made from the declarations: the settings schema's rows
// (the command line's options and help, the settings file, the presets, the
// plan record), the encode step's image options, the size limit's search and
// the window's items for the output formats. The values travel as
// EncoderValues, keyed by the settings' names, in RunSettings and in the
// plan.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mivora {

// What a setting holds: an integer in [low, high], a flag (0 or 1), or an
// index into its names.
enum class EncoderValueType : unsigned char { Number, Flag, Choice };

// How the command line gives it.
enum class EncoderOption : unsigned char {
    Value,     // --option N, checked against [low, high]
    Switch,    // --option, which turns the flag on; formats whose flags mean
               // the same thing share one option ("--lossless")
    Named,     // --option NAME, one of `names`
    Fraction,  // --option X, a decimal from low / 100 to high / 100, held as
               // a percentage ("--dither 0.5" is 50)
};

// Where the size limit's search places a quality: its file's log size is
// close to a straight line over it (SizeLimit.cpp).
enum class QualityCurve : unsigned char {
    Linear,         // the quality itself
    JpegQuantiser,  // libjpeg's quantiser scale (5000 / q below 50, 200 - 2q above)
};

// How the window offers a setting among its format's items in the 設定
// menu's 出力形式の設定.
enum class MenuItem : unsigned char {
    Dialog,   // an item that asks for the number ("WebP 品質...")
    Check,    // a check item for a flag
    Radio,    // one radio item a name, in a submenu of the format's
    Palette,  // a check item that turns the number on (the default when
              // off) and an item that asks for it, which turns it on
    None,     // not in the window
};

// The lowest quality a size limit tries before it makes the picture smaller,
// unless the run sets its own (one floor for every format, on each format's
// own quality scale, kept within the quality's declared range): a
// photograph at quality 11 is blocky, one with fewer pixels is not.
inline constexpr int kDefaultQualityFloor = 50;

// A value of a Named setting and its name on the command line.
struct EncoderName {
    const char* name;
    long value;
    const char* remark = nullptr;  // what the help says after it (untranslated)
    const char* label = nullptr;   // its radio item in the window (UTF-8)
    int menuOrder = 0;             // the radio items' order, lowest first
};

struct EncoderSetting {
    // Its name: the presets, the tests and the settings' values know it by
    // this ("jpegQuality").
    const char* member = "";
    EncoderValueType type = EncoderValueType::Number;
    long low = 0;
    long high = 0;
    // The default. With an image option, the value at which nothing is set
    // on the image, so that the encoder does what it does by itself.
    long defaultValue = 0;
    // The command line: the long option (nullptr: none), how it is given,
    // its help before the range (marked with wxTRANSLATE), what the help says
    // as the default (nullptr: the value itself, or its name) and as the
    // range (nullptr: low-high).
    const char* option = nullptr;
    EncoderOption style = EncoderOption::Value;
    const char* help = "";
    const char* defaultText = nullptr;
    const char* rangeShown = nullptr;
    std::vector<EncoderName> names{};
    // What a Named setting's values are called in messages ("subsampling").
    const char* namesCalled = nullptr;
    // What the help calls the option's value ("--jpeg-subsampling=SUBSAMPLING");
    // nullptr: Q for a quality, else N.
    const char* placeholder = nullptr;
    // The settings file's key ("Menu/JpegQuality"); nullptr: not stored.
    const char* key = nullptr;
    // The encoder's use: the image option (wxImage::SetOption) the encode
    // step sets to the value when it is not the default; nullptr: the
    // format's own encode function reads it from the values.
    const char* imageOption = nullptr;
    // The image option's value for each value of a Choice (element i for
    // value i); empty: the value itself.
    std::vector<int> imageValues{};
    // The format's quality: the quality its encoder writes while the setting
    // is at its default (non-zero marks the quality), the highest a size
    // limit starts from; how the search places it. The search goes down to
    // the run's floor (kDefaultQualityFloor), no lower than `low`.
    int quality = 0;
    QualityCurve curve = QualityCurve::Linear;
    // A flag that, on, leaves the format without a quality (lossless).
    bool lossless = false;
    // The window: how it is offered; the submenu of the format's it goes in
    // (UTF-8; nullptr: among the format's items); its item's label (UTF-8;
    // for a Dialog also the dialog's title, and nullptr makes it
    // "<format> 品質"); the dialog's prompt (nullptr: the title and a
    // colon); for a Palette, the label of the item that asks for the number
    // and the number it holds until one is asked for; a separator before it.
    // A dialog starts at the value, or while the value is the default at the
    // quality the encoder uses (for a quality), else at the default.
    MenuItem menu = MenuItem::Dialog;
    const char* submenu = nullptr;
    const char* menuLabel = nullptr;
    const char* prompt = nullptr;
    const char* dialogLabel = nullptr;
    long dialogStart = 0;
    bool separatorBefore = false;

    bool IsQuality() const { return quality > 0; }
};

// The values of the encoders' settings for a run or a plan: what was set,
// each setting's declared default for the rest. A setting is named by its
// member; a name no format declares is a programming error (std::logic_error).
class EncoderValues {
public:
    long Get(std::string_view member) const;
    void Set(std::string_view member, long value);
    bool operator==(const EncoderValues& other) const;
    bool operator!=(const EncoderValues& other) const { return !(*this == other); }

private:
    std::map<std::string, long, std::less<>> m_values;
};

}  // namespace mivora
