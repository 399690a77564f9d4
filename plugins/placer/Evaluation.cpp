/*
 * Decides, for one wallpaper preparation, which placer rules hold for the picture and screen in a
 * Scene, and turns their actions into commands on an ActionTarget. PlacePicture drives it:
 * EvaluateRules walks the enabled rules, RuleHolds folds each rule's conditions through
 * ConditionHolds, and ExecuteAction queues filter, style or colour commands or plays a sound.
 * EvaluateRules reports whether a rule set the colour, so PlacePicture adds the page's colour only
 * when none did. HasUsableValue and UnusableConditions let loading code report width and height
 * conditions whose value can never match.
 */
#include "plugins/placer/Evaluation.h"

#include "base/Integer.h"
#include "base/PictureFormats.h"
#include "imaging/Placement.h"

#include <QString>
#include <optional>

namespace muralo::placer {

// No queue, or a queue without an Add callback, drops the command silently.
void LentQueueTarget::Add(std::uint8_t kind, const std::string& data, std::int32_t value) {
    if (m_queue && m_queue->Add)
        m_queue->Add(m_queue->self, kind, data.c_str(), value);
}

// Without a sound target, as in a run without widgets, the sound is skipped.
void LentQueueTarget::PlaySound(const std::string& path) {
    if (m_sounds)
        m_sounds->PlaySound(path);
}

int ColorModeFromText(const std::string& text) {
    if (text == "User color")
        return MURALO_COLOR_VALUE;
    if (text == "Desktop")
        return MURALO_COLOR_STOP;
    if (text == "Random")
        return MURALO_COLOR_RANDOM;
    return MURALO_COLOR_DOMINANT;
}

int StyleFromText(const std::string& text) {
    if (text == "Center")
        return 0;
    if (text == "Tile")
        return 1;
    if (text == "Stretch")
        return 2;
    return 3;
}

namespace {

bool IsScreenWidth(const std::string& v) {
    // The visible area is the whole screen here, not the work area.
    return v == "Screen width" || v == "Screen visible area width";
}

bool IsScreenHeight(const std::string& v) {
    return v == "Screen height" || v == "Screen visible area height";
}

// Resolves the right side of a width or height condition: the screen-size words take the scene's
// screen, other text must parse as an integer, and otherwise there is no value. Example: "Screen
// width" on a 1920x1080 screen gives 1920.
std::optional<std::int32_t> SizeValue(const TCondition& condition, const Scene& scene) {
    const std::string& v = condition.CondValue;
    if (IsScreenWidth(v))
        return scene.ScreenWidth;
    if (IsScreenHeight(v))
        return scene.ScreenHeight;
    std::int32_t number = 0;
    if (!ParseInteger(v, number))
        return std::nullopt;
    return number;
}

bool IsSizeCondition(const TCondition& condition) {
    return condition.CondType == text::kImageWidth || condition.CondType == text::kImageHeight;
}

bool Compare(std::int32_t size, const std::string& sign, std::optional<std::int32_t> value) {
    // A value that is no number (only a hand-made file or an older editor keeps one) never holds.
    if (!value)
        return false;
    if (sign == "=")
        return size == *value;
    if (sign == "<")
        return size < *value;
    if (sign == ">")
        return size > *value;
    // An unknown sign is false as well, so only =, < and > can match.
    return false;
}

std::string LowerText(const std::string& text) {
    // Lower-cased through Qt so non-ASCII letters fold too; the bytes are read as UTF-8.
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

bool AspectHolds(const std::string& value, const Scene& scene) {
    // A zero height gives ratio 0 instead of dividing, so such an image counts as portrait.
    // Example: 1920x1080 gives 1.78, which is landscape; a square 1000x1000 gives 1, which is
    // portrait.
    const double r = scene.ImageHeight == 0 ? 0.0 : double(scene.ImageWidth) / double(scene.ImageHeight);
    if (value == "Portrait")
        return !(r > 1);
    if (value == "Landscape")
        return r > 1;
    if (value == "Like screen")
        return scene.ImageHeight != 0 && ScreenAspectRatio(TPoint{scene.ImageWidth, scene.ImageHeight}, 0.1);
    return false;
}

bool PathHolds(const TCondition& condition, const Scene& scene) {
    const std::string path = LowerText(scene.ImagePath);
    const std::string value = LowerText(condition.CondValue);
    // Both sides are lower-cased, so case never matters; "=" needs the whole path, "Contains" a
    // non-empty substring.
    if (condition.Sign == "=")
        return path == value;
    if (condition.Sign == "Contains")
        return !value.empty() && path.find(value) != std::string::npos;
    return false;
}

// "Jpeg image", "Png image", ...: the extension of the path (from its last dot, lower-cased in ASCII) is
// one of that format's.
bool TypeHolds(const std::string& value, const Scene& scene) {
    const PictureFormat format = FormatOfName(scene.ImagePath);
    return format != PictureFormat::Unknown && InfoOf(format).placerValue == value;
}

} // namespace

bool HasUsableValue(const TCondition& condition) {
    std::int32_t number = 0;
    const std::string& v = condition.CondValue;
    return !IsSizeCondition(condition) || IsScreenWidth(v) || IsScreenHeight(v) || ParseInteger(v, number);
}

std::vector<std::string> UnusableConditions(const RuleList& rules) {
    std::vector<std::string> found;
    for (std::size_t r = 0; r < rules.size(); ++r)
        for (const TCondition& c : rules[r].Conditions)
            if (!HasUsableValue(c))
                found.push_back("rule " + std::to_string(r + 1) + ": '" + c.CondType + " " + c.Sign + " " +
                                c.CondValue + "', '" + c.CondValue + "' is not a number");
    return found;
}

bool ConditionHolds(const TCondition& condition, const Scene& scene) {
    const std::string& kind = condition.CondType;
    if (kind == text::kImageWidth)
        return Compare(scene.ImageWidth, condition.Sign, SizeValue(condition, scene));
    if (kind == text::kImageHeight)
        return Compare(scene.ImageHeight, condition.Sign, SizeValue(condition, scene));
    if (kind == text::kAspectRatio)
        return AspectHolds(condition.CondValue, scene);
    if (kind == text::kImagePath)
        return PathHolds(condition, scene);
    // Exact text match against "WxH" built from the screen size, e.g. "1920x1080"; a capital X or
    // spaces never match.
    if (kind == text::kScreenResolution)
        return condition.CondValue == std::to_string(scene.ScreenWidth) + "x" + std::to_string(scene.ScreenHeight);
    if (kind == text::kImageType)
        return TypeHolds(condition.CondValue, scene);
    // An unknown type is false, yet under an Or link the rule can still hold.
    return false;
}

bool RuleHolds(const TRule& rule, const Scene& scene) {
    if (rule.Conditions.empty())
        return false;
    bool result = false;
    for (std::size_t i = 0; i < rule.Conditions.size(); ++i) {
        const TCondition& condition = rule.Conditions[i];
        // Every condition is evaluated, even when the result is already settled.
        const bool truth = ConditionHolds(condition, scene);
        // Links fold left to right with no precedence: A Or B And C means (A Or B) And C. Example:
        // false, Or true, And false gives true, then false. A link that is neither Or nor And
        // leaves the result unchanged.
        if (i == 0)
            result = truth;
        else if (condition.CondLink == text::kOr)
            result = result || truth;
        else if (condition.CondLink == text::kAnd)
            result = result && truth;
    }
    return result;
}

void AddColor(int mode, std::int32_t color, ActionTarget& target) {
    // The desktop's colour is known to the program only. Its own colour command, queued after the
    // plug-ins, gives it as a value when "BColorMode" (which the settings page writes) is "Desktop
    // color". Colour source 2 itself would stop the queue before the placement.
    if (mode == MURALO_COLOR_STOP)
        return;
    target.Add(MURALO_COMMAND_COLOR, std::to_string(mode), color);
}

// Only a set-colour action returns true, even in Desktop mode where AddColor queues nothing, so
// the page colour is skipped then as well.
bool ExecuteAction(const TMyAction& action, ActionTarget& target) {
    const std::string& name = action.ActionName;
    if (name == text::kSetColor) {
        AddColor(ColorModeFromText(action.ActionValue), action.Color, target);
        return true;
    }
    if (name == text::kApplyFilter)
        target.Add(MURALO_COMMAND_FILTER, action.ActionValue, 0);
    else if (name == text::kSetStyle)
        target.Add(MURALO_COMMAND_PLACEMENT, "", StyleFromText(action.ActionValue));
    else if (name == text::kPlaySound)
        target.PlaySound(action.ActionValue);
    return false;
}

bool EvaluateRules(const RuleList& rules, const Scene& scene, ActionTarget& target) {
    bool colorSetByRule = false;
    for (const TRule& rule : rules) {
        // Only Enabled == 1 runs. Rules are taken in list order, so a later rule's commands are
        // queued after an earlier one's.
        if (rule.Enabled != 1)
            continue;
        if (RuleHolds(rule, scene) && ExecuteAction(rule.Action, target))
            colorSetByRule = true;
    }
    return colorSetByRule;
}

void PlacePicture(const RuleList& rules, const Scene& scene, const PageChoices& page, ActionTarget& target) {
    // Rule commands come first, then the page's filter unless it is "None", then the page colour
    // only when no rule set one.
    const bool colorSetByRule = EvaluateRules(rules, scene, target);
    if (page.Filter != "None")
        target.Add(MURALO_COMMAND_FILTER, page.Filter, 0);
    if (!colorSetByRule)
        AddColor(page.ColorMode, page.Color, target);
}

} // namespace muralo::placer
