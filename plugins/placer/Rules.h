#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace muralo::placer {

// The texts are at once what the editor shows and what the file stores and the evaluation compares.
namespace text {
inline constexpr const char* kImageWidth = "Image width";
inline constexpr const char* kImageHeight = "Image height";
inline constexpr const char* kAspectRatio = "Image Aspect Ratio";
inline constexpr const char* kImagePath = "Image Path";
inline constexpr const char* kImageType = "Image type";
inline constexpr const char* kScreenResolution = "Screen Resolution";

inline constexpr const char* kSetColor = "Set background color";
inline constexpr const char* kApplyFilter = "Apply filter";
inline constexpr const char* kSetStyle = "Set wallpaper style";
inline constexpr const char* kPlaySound = "Play sound";

inline constexpr const char* kAnd = "AND";
inline constexpr const char* kOr = "OR";
} // namespace text

// The colour a rule holds when none was picked: the toolkit's reference to the inactive caption text colour.
inline constexpr std::int32_t kInactiveCaptionText = std::int32_t(0xFF000013u);

struct TCondition {
    std::string CondType;
    std::string Sign;
    std::string CondValue;
    std::int32_t Reserved = 0;
    std::string CondLink; // how this condition joins the ones before it; unused on the first
    bool operator==(const TCondition&) const = default;
};

struct TMyAction {
    std::string ActionName;
    std::string ActionValue;
    std::int32_t Color = 0;
    bool operator==(const TMyAction&) const = default;
};

struct TRule {
    std::int32_t Enabled = 1; // only 1 takes part
    TMyAction Action;
    std::vector<TCondition> Conditions;
    bool operator==(const TRule&) const = default;
};

using RuleList = std::vector<TRule>;

// The "Condition" column: Image width > Screen width AND Image type = Jpeg image.
std::string RuleCaption(const TRule& rule);
// The "Action" column: Set wallpaper style (Stretch).
std::string ActionCaption(const TRule& rule);

// "rules.dat" as bytes: little-endian 32-bit integers, strings as a byte count and the bytes as held.
std::string EncodeRules(const RuleList& rules);
// The reverse; throws FormatError naming the offset and what is wrong when a count or a length is
// negative or runs past the end, or bytes are left over after the last rule.
RuleList DecodeRules(std::string_view bytes);

// The rule file of one program folder. A damaged file is never written over as it is: the first save
// after loading one keeps it beside the new file under a name no other file has.
class RuleFile {
public:
    explicit RuleFile(std::string path) : m_path(std::move(path)) {}

    // The rules of the file; none when it does not exist. A file that cannot be read or decoded gives
    // none too, and Damage() says why (empty otherwise).
    RuleList Load();
    // Replaces the file atomically; throws FileError.
    void Save(const RuleList& rules);

    const std::string& Path() const { return m_path; }
    const std::string& Damage() const { return m_damage; }
    // Where the damaged file was kept, once a save has kept it.
    const std::string& KeptCopy() const { return m_keptCopy; }
    // A damaged file was loaded and nothing has been saved over it since.
    bool DamagedUntouched() const { return m_keepPending; }

private:
    void KeepDamagedFile();

    std::string m_path;
    std::string m_damage;
    std::string m_keptCopy;
    bool m_keepPending = false;
};

} // namespace muralo::placer
