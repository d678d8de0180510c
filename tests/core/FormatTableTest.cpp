// The format table against what it describes: the toolkit's registered image
// handlers (every row's type is registered, every registered reader is a
// row with all its extensions), the output indices that stored settings
// hold, the launcher's MIME list, and rows that agree with themselves.
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <wx/image.h>

#include "formats/FormatTable.h"

namespace mivora {
namespace {

std::set<std::string> Lower(const wxArrayString& words) {
    std::set<std::string> lower;
    for (const wxString& word : words) lower.insert(std::string(word.Lower().utf8_str()));
    return lower;
}

TEST(FormatTableTest, EveryRegisteredReaderIsARowAndEveryRowIsRegistered) {
    std::set<int> types;
    for (const FormatRow& row : FormatTable()) {
        SCOPED_TRACE(row.label);
        EXPECT_TRUE(types.insert(row.type).second) << "two rows of one handler type";
        wxImageHandler* handler = wxImage::FindHandler(row.type);
        ASSERT_NE(handler, nullptr) << "no handler of the row's type is registered";
        // An output's name ends in its first extension, and the encoder is
        // the handler found by that extension.
        if (row.Written()) {
            wxImageHandler* byExtension = wxImage::FindHandler(row.extensions.front(), wxBITMAP_TYPE_ANY);
            ASSERT_NE(byExtension, nullptr);
            EXPECT_EQ(byExtension->GetType(), row.type);
        }
    }
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node;
         node = node->GetNext()) {
        const auto* handler = static_cast<const wxImageHandler*>(node->GetData());
        SCOPED_TRACE(std::string(handler->GetName().utf8_str()));
        const FormatRow* row = FindFormat(handler->GetType());
        ASSERT_NE(row, nullptr) << "a registered handler has no row";
        EXPECT_TRUE(row->read);
        // The folder walk and the Add dialog take every file the handler
        // knows by its name.
        wxArrayString extensions = handler->GetAltExtensions();
        extensions.Add(handler->GetExtension());
        const std::set<std::string> own(row->extensions.begin(), row->extensions.end());
        for (const std::string& ext : Lower(extensions)) EXPECT_EQ(own.count(ext), 1u) << ext;
    }
}

TEST(FormatTableTest, OutputIndicesAreTheStoredOnes) {
    // Settings files and the window's format box hold these indices.
    const char* const stored[][2] = {{"PNG", "png"},   {"JPEG", "jpg"}, {"BITMAP", "bmp"},
                                     {"TIFF", "tif"},  {"WebP", "webp"}, {"AVIF", "avif"},
                                     {"GIF", "gif"},   {"JPEG XL", "jxl"}};
    const std::vector<const FormatRow*>& outputs = OutputFormats();
    ASSERT_GE(outputs.size(), std::size(stored));
    for (std::size_t i = 0; i < std::size(stored); ++i) {
        EXPECT_STREQ(outputs[i]->label, stored[i][0]);
        EXPECT_STREQ(outputs[i]->extensions.front(), stored[i][1]);
    }
    std::size_t written = 0;
    for (const FormatRow& row : FormatTable()) written += row.Written();
    EXPECT_EQ(written, outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(outputs[i]->outputIndex, static_cast<int>(i)) << "a gap or a twin among the indices";
        EXPECT_EQ(OutputFormat(static_cast<int>(i)), outputs[i]);
    }
    EXPECT_EQ(OutputFormat(-1), nullptr);
    EXPECT_EQ(OutputFormat(static_cast<int>(outputs.size())), nullptr);
}

TEST(FormatTableTest, NamesFindTheirOutputInAnyCase) {
    const struct {
        const char* name;
        int index;  // -1: no output
    } cases[] = {{"png", 0}, {"JPG", 1}, {"jpeg", 1}, {"Tif", 3}, {"tiff", 3},
                 {"webp", 4}, {"avif", 5}, {"GIF", 6}, {"jxl", 7}, {"heic", -1}, {"", -1}};
    for (const auto& c : cases) {
        const FormatRow* row = OutputFormatNamed(c.name);
        EXPECT_EQ(row ? row->outputIndex : -1, c.index) << c.name;
    }
    EXPECT_EQ(OutputFormatNames().BeforeFirst(','), "png");
}

TEST(FormatTableTest, RowsAgreeWithThemselves) {
    for (const FormatRow& row : FormatTable()) {
        SCOPED_TRACE(row.label);
        EXPECT_FALSE(row.names.empty());
        ASSERT_FALSE(row.extensions.empty());
        for (const char* ext : row.extensions) EXPECT_EQ(wxString(ext), wxString(ext).Lower());
        EXPECT_FALSE(row.mimeTypes.empty());
        // An encoder that writes metadata itself is one the row names.
        EXPECT_EQ(row.metadataWriting == MetadataWriting::Embedded, row.encodeWithMetadata != nullptr);
        // Metadata is written only into a file that holds it.
        if (row.metadataWriting != MetadataWriting::None) {
            EXPECT_TRUE(row.Written() && row.metadata);
        }
        if (!row.Written()) {
            EXPECT_TRUE(row.encoderSettings.empty());
        }
    }
}

// The encoders' settings as their rows declare them: one declaration a name,
// option style and key; a quality that the search can start from and go
// down from; a lossless switch that is a flag; a name for every choice.
TEST(FormatTableTest, EncoderSettingsAgreeWithThemselves) {
    std::set<std::string> members, keys;
    for (const FormatRow& row : FormatTable()) {
        SCOPED_TRACE(row.label);
        int qualities = 0;
        for (const EncoderSetting& setting : row.encoderSettings) {
            SCOPED_TRACE(setting.member);
            EXPECT_TRUE(members.insert(setting.member).second) << "declared twice";
            if (setting.key) EXPECT_TRUE(keys.insert(setting.key).second) << setting.key;
            EXPECT_LE(setting.low, setting.high);
            if (setting.IsQuality()) {
                ++qualities;
                EXPECT_EQ(EncoderValueType::Number, setting.type);
                EXPECT_GE(setting.quality, setting.low);
                EXPECT_LE(setting.quality, setting.high);
                EXPECT_GE(kDefaultQualityFloor, setting.low);
                EXPECT_LE(kDefaultQualityFloor, setting.quality);
            }
            if (setting.lossless || setting.style == EncoderOption::Switch) {
                EXPECT_EQ(EncoderValueType::Flag, setting.type);
            }
            if (setting.type == EncoderValueType::Choice) {
                std::set<long> named;
                for (const EncoderName& name : setting.names) named.insert(name.value);
                EXPECT_EQ(static_cast<std::size_t>(setting.high - setting.low + 1), named.size());
                if (!setting.imageValues.empty())
                    EXPECT_EQ(named.size(), setting.imageValues.size()) << "an image value each";
            }
        }
        EXPECT_LE(qualities, 1);
    }
    for (const FormatRow& row : FormatTable())
        for (const char* option : row.alsoReads)
            EXPECT_TRUE(row.Written()) << row.label << " reads " << option;
}

// Values are what was set, else the declared default; a name that no format
// declares is a fault of the caller's, not a silent 0.
TEST(FormatTableTest, EncoderValuesFallBackToTheDeclaredDefaults) {
    EncoderValues values;
    for (const EncoderSetting* setting : EncoderSettings())
        EXPECT_EQ(setting->defaultValue, values.Get(setting->member)) << setting->member;
    values.Set("pngLevel", 9);
    EXPECT_EQ(9, values.Get("pngLevel"));
    EXPECT_NE(EncoderValues(), values);
    values.Set("pngLevel", FindEncoderSetting("pngLevel")->defaultValue);
    EXPECT_EQ(EncoderValues(), values) << "a value set back to its default is no value";
    EXPECT_THROW(values.Get("noSuchSetting"), std::logic_error);
    EXPECT_THROW(values.Set("noSuchSetting", 1), std::logic_error);
}

// The words of `file` (in packaging/) between `open` and `close`, split at
// `separator`, on the first line with `open` from the first one with
// `after` on.
std::set<std::string> ListedIn(const char* file, const std::string& after, const std::string& open,
                               char close, char separator) {
    std::ifstream in(std::string(MIVORA_PACKAGING_DIR) + "/" + file);
    EXPECT_TRUE(in) << file;
    std::string line;
    bool reached = false;
    while (std::getline(in, line)) {
        reached = reached || line.find(after) != std::string::npos;
        if (reached && line.find(open) != std::string::npos) break;
    }
    std::set<std::string> words;
    const std::size_t begin = line.find(open);
    if (!in || begin == std::string::npos) return words;
    const std::string listed = line.substr(begin + open.size());
    std::istringstream list(listed.substr(0, listed.find(close)));
    for (std::string word; std::getline(list, word, separator);)
        if (!word.empty()) words.insert(word);
    return words;
}

// The launcher offers the program for every format it reads, and for
// nothing else; the shell completes --format with the output formats'
// names.
TEST(FormatTableTest, TheDesktopEntryAndTheCompletionListTheTablesFormats) {
    std::set<std::string> read, written;
    for (const FormatRow& row : FormatTable())
        if (row.read) read.insert(row.mimeTypes.begin(), row.mimeTypes.end());
    for (const FormatRow* row : OutputFormats()) written.insert(row->names.begin(), row->names.end());
    EXPECT_EQ(ListedIn("mivora.desktop.in", "", "MimeType=", '\n', ';'), read);
    EXPECT_EQ(ListedIn("completion/mivora-batch", "--format)", "-W '", '\'', ' '), written);
}

}  // namespace
}  // namespace mivora
