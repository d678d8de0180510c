// The settings schema: one row per setting of RunSettings, naming its
// member, its range, its command-line option, its key in the settings file
// and, when the setting reaches the conversion of a file, its field of the
// ConversionPlan. The default is the member's initializer in RunSettings.
// The encoders' settings are declared by their formats' rows of the format
// table (formats/EncoderSettings.h); the schema makes a row of each, whose
// value is in RunSettings::encoders and the plan's EncodeOptions::encoders.
//
// Everything that handles settings one by one reads the rows: the command
// line's options, range checks and help (src/cli/CommandLine.cpp), the
// settings file (SavedSettings.cpp), the window's spin ranges and quality
// dialogs (src/app/), the plan of a file (settings/FilePlan.h) and its record in
// the worker protocol (ipc/WorkerProtocol.cpp), and the tests that go
// through every setting.
//
// Adding a setting of one format's encoder: its declaration in the format's
// row (formats/EncoderSettings.h), and nothing here. Adding another setting:
//   1. a member with its default in RunSettings (settings/RunSettings.h);
//   2. one row in Rows() (settings/SettingsSchema.cpp), e.g.
//        Row<&RunSettings::dpi>("dpi", 1, 65535)
//            .Option("dpi", "the resolution written into the outputs")
//            .DefaultText("none written").Key("Menu/Dpi")
//            .Plan<&ConversionPlan::encode, &EncodeOptions::dpi>(),
//      which gives it a checked --dpi N with its range in --help, a line in
//      the settings file, and a field in the plan record;
//   3. when it changes a conversion: its field in ConversionPlan
//      (pipeline/ConversionPlan.h), kPlanVersion bumped there, and the branch
//      of the step that reads it (pipeline/ConversionSteps.cpp);
//   4. its control in the window (src/app/: read into the settings by
//      MainFrame::CaptureRunSettings and shown by MainFrame::ApplySettings,
//      its menu item beside those of its concern), and the message
//      catalogue for a new message.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include <wx/string.h>

#include "settings/RunSettings.h"

namespace mivora {

struct ConversionPlan;

// What a member holds. Number, Flag and Choice are read and written as a
// long; Text is a wxString member.
enum class SettingType : unsigned char {
    Number,  // an integer in [low, high]
    Flag,    // a bool (0 or 1)
    Choice,  // an index into a list (an enum or a table index) in [low, high]
    Text,    // one line of text
};

// How the command line gives a setting.
enum class OptionStyle : unsigned char {
    None,    // not on the command line
    Value,   // --option N, a decimal number checked against [low, high]
    Named,   // --option NAME, a name from the command line's list for it
    Switch,  // --option, which sets the flag to the opposite of its default
    Text,    // --option TEXT
    // --option X, a decimal from low / 100 to high / 100 held as a
    // percentage (--dither 0.5).
    Fraction,
    // Read by the command line's own code, whose syntax is more than one
    // number (--ratio 50%, --size WxH, --shard K/N); the row still gives the
    // range its messages and its help name.
    Custom,
};

// A member's accessor: a function of the object alone, or one that also
// takes the name of the encoder setting it reads (the encoders' rows share
// one function). Called as the function; false when there is none.
template <typename Object>
class FieldGet {
public:
    using Plain = long (*)(const Object&);
    using Named = long (*)(const Object&, const char*);
    constexpr FieldGet() = default;
    constexpr FieldGet(Plain get) : m_plain(get) {}
    constexpr FieldGet(Named get, const char* name) : m_named(get), m_name(name) {}
    long operator()(const Object& object) const {
        return m_plain ? m_plain(object) : m_named(object, m_name);
    }
    explicit operator bool() const { return m_plain || m_named; }

private:
    Plain m_plain = nullptr;
    Named m_named = nullptr;
    const char* m_name = nullptr;
};

template <typename Object>
class FieldSet {
public:
    using Plain = void (*)(Object&, long);
    using Named = void (*)(Object&, long, const char*);
    constexpr FieldSet() = default;
    constexpr FieldSet(Plain set) : m_plain(set) {}
    constexpr FieldSet(Named set, const char* name) : m_named(set), m_name(name) {}
    void operator()(Object& object, long value) const {
        if (m_plain) m_plain(object, value);
        else m_named(object, value, m_name);
    }
    explicit operator bool() const { return m_plain || m_named; }

private:
    Plain m_plain = nullptr;
    Named m_named = nullptr;
    const char* m_name = nullptr;
};

struct SettingRow {
    const char* member = "";  // the member's name, for tests and messages
    SettingType type = SettingType::Number;
    // What a user may choose. The default may lie outside it when it means
    // "unset" (0 or -1 for the encoders' own defaults).
    long low = 0;
    long high = 0;
    // The command line: the long option (nullptr for none), how it is given,
    // its help text before the range (a named option's names follow it), and
    // what the help says as the default (nullptr: the default value, or its
    // name; "": nothing).
    const char* option = nullptr;
    OptionStyle style = OptionStyle::None;
    const char* help = "";
    const char* defaultText = nullptr;
    // The settings file's key ("Group/Name"); nullptr when it is not stored.
    const char* key = nullptr;
    // What the help and the messages show as the range when the option is
    // written in other units than the member holds (a fraction held as a
    // percentage); nullptr: low-high.
    const char* rangeShown = nullptr;

    // Access to the member in RunSettings and, when it has one, to its field
    // in ConversionPlan.
    FieldGet<RunSettings> get;
    FieldSet<RunSettings> set;
    wxString RunSettings::*text = nullptr;
    FieldGet<ConversionPlan> planGet;
    FieldSet<ConversionPlan> planSet;
    // The declaration of an encoder's setting, for the rows made from one.
    const EncoderSetting* encoder = nullptr;

    // The value of a default RunSettings (Number, Flag, Choice).
    long Default() const { return get ? get(RunSettings()) : 0; }
    // A stored or transmitted value is taken when it is in range or the
    // default (the encoders' "unset").
    bool Accepts(long value) const {
        return (value >= low && value <= high) || value == Default();
    }
    // "1-10000" (or rangeShown): the range as the help and the messages
    // show it.
    wxString RangeText() const;

    // The builder steps of a row (see the header's example).
    constexpr SettingRow Option(const char* name, const char* text, OptionStyle how) const {
        SettingRow row = *this;
        row.option = name;
        row.help = text;
        row.style = how;
        return row;
    }
    // The usual style for the row's type: Value, Named, Switch or Text.
    constexpr SettingRow Option(const char* name, const char* text) const {
        return Option(name, text,
                      type == SettingType::Number   ? OptionStyle::Value
                      : type == SettingType::Choice ? OptionStyle::Named
                      : type == SettingType::Flag   ? OptionStyle::Switch
                                                    : OptionStyle::Text);
    }
    constexpr SettingRow DefaultText(const char* text) const {
        SettingRow row = *this;
        row.defaultText = text;
        return row;
    }
    constexpr SettingRow RangeShown(const char* text) const {
        SettingRow row = *this;
        row.rangeShown = text;
        return row;
    }
    constexpr SettingRow Key(const char* name) const {
        SettingRow row = *this;
        row.key = name;
        return row;
    }
    // The plan's field, as a path of members: Plan<&ConversionPlan::srgb>()
    // or Plan<&ConversionPlan::encode, &EncodeOptions::dpi>().
    template <auto... Path>
    SettingRow Plan() const;
};

namespace schema_detail {

template <auto... Path>
long Get(const RunSettings& settings) {
    return static_cast<long>((settings .* ... .* Path));
}

template <auto... Path>
void Set(RunSettings& settings, long value) {
    auto& field = (settings .* ... .* Path);
    field = static_cast<std::remove_reference_t<decltype(field)>>(value);
}

template <typename P, auto... Path>
long PlanGet(const P& plan) {
    return static_cast<long>((plan .* ... .* Path));
}

template <typename P, auto... Path>
void PlanSet(P& plan, long value) {
    auto& field = (plan .* ... .* Path);
    field = static_cast<std::remove_reference_t<decltype(field)>>(value);
}

template <typename T>
constexpr SettingType TypeOf() {
    if constexpr (std::is_same_v<T, bool>) return SettingType::Flag;
    else if constexpr (std::is_enum_v<T>) return SettingType::Choice;
    else return SettingType::Number;
}

}  // namespace schema_detail

// A row for a Number, Flag or Choice member (the type follows the member's:
// int, bool, an enum; an int that indexes a table is made a Choice with
// ChoiceRow()). A member of a member is given as its path:
// Row<&RunSettings::framing, &Framing::trim>.
template <auto... Path>
SettingRow Row(const char* member, long low, long high) {
    using T = std::remove_cv_t<
        std::remove_reference_t<decltype((std::declval<RunSettings&>() .* ... .* Path))>>;
    SettingRow row;
    row.member = member;
    row.type = schema_detail::TypeOf<T>();
    row.low = low;
    row.high = high;
    row.get = &schema_detail::Get<Path...>;
    row.set = &schema_detail::Set<Path...>;
    return row;
}

// A row for a flag: the range is 0 ... 1.
template <auto... Path>
SettingRow FlagRow(const char* member) {
    return Row<Path...>(member, 0, 1);
}

// A row for an int that indexes a table (formats, colour options, affix
// positions): a Choice in 0 ... count - 1.
template <auto... Path>
SettingRow ChoiceRow(const char* member, std::size_t count) {
    SettingRow row = Row<Path...>(member, 0, static_cast<long>(count) - 1);
    row.type = SettingType::Choice;
    return row;
}

// A row for a wxString member.
SettingRow TextRow(const char* member, wxString RunSettings::*text);

template <auto... Path>
SettingRow SettingRow::Plan() const {
    SettingRow row = *this;
    row.planGet = &schema_detail::PlanGet<ConversionPlan, Path...>;
    row.planSet = &schema_detail::PlanSet<ConversionPlan, Path...>;
    return row;
}

// Every setting, in a fixed order (the settings file is written in it, the
// plan record carries the plan's fields in it).
struct SettingRows {
    const SettingRow* first;
    std::size_t count;
    const SettingRow* begin() const { return first; }
    const SettingRow* end() const { return first + count; }
    std::size_t size() const { return count; }
};
SettingRows AllSettings();

// The row of `member`; nullptr when there is none.
const SettingRow* FindSetting(const char* member);

// The row of the command-line option `option` that sets it by itself
// (Value, Named, Switch or Text); nullptr when there is none.
const SettingRow* SettingOfOption(const char* option);

// A text row's value, "" for the other types.
wxString TextValue(const SettingRow& row, const RunSettings& settings);

}  // namespace mivora
