#pragma once

#include "muralo/QueueAbi.h"
#include "plugins/placer/Rules.h"

#include <cstdint>
#include <string>
#include <vector>

namespace muralo::placer {

// The picture of one wallpaper preparation and the primary screen at that moment, in pixels.
struct Scene {
    std::int32_t ImageWidth = 0;
    std::int32_t ImageHeight = 0;
    std::string ImagePath;
    std::int32_t ScreenWidth = 0;
    std::int32_t ScreenHeight = 0;
};

// What the actions of matching rules reach: the host's queue and the settings page's player.
class ActionTarget {
public:
    virtual ~ActionTarget() = default;
    virtual void Add(std::uint8_t kind, const std::string& data, std::int32_t value) = 0;
    virtual void PlaySound(const std::string& path) = 0;
};

// An ActionTarget over the queue a host lends; sounds go to play.
class LentQueueTarget : public ActionTarget {
public:
    LentQueueTarget(MuraloCommandQueue* queue, ActionTarget* sounds) : m_queue(queue), m_sounds(sounds) {}
    void Add(std::uint8_t kind, const std::string& data, std::int32_t value) override;
    void PlaySound(const std::string& path) override;

private:
    MuraloCommandQueue* m_queue;
    ActionTarget* m_sounds;
};

// The settings page's choices that every preparation uses.
struct PageChoices {
    std::string Filter = "None"; // the filter for all images
    int ColorMode = 0;           // ColorModeFromChoice
    std::int32_t Color = 0;      // the colour panel
};

// Action value texts to numbers. A text not in the tables (only a hand-made file has one) gives
// the colour mode "Auto" (0) and the style "Auto" (3).
int ColorModeFromText(const std::string& text);
int StyleFromText(const std::string& text);

// False for a width or height condition whose value is neither a screen size nor an integer.
bool HasUsableValue(const TCondition& condition);
// Every width or height condition of rules whose value is not one, described for the log.
std::vector<std::string> UnusableConditions(const RuleList& rules);

// One condition against the scene; a width or height condition whose value is not a size is false.
bool ConditionHolds(const TCondition& condition, const Scene& scene);
// Every condition evaluated, joined left to right by their links; a rule without conditions is false.
bool RuleHolds(const TRule& rule, const Scene& scene);
// Queues a colour command; "Desktop" (mode 2) leaves the colour to the program's own command.
void AddColor(int mode, std::int32_t color, ActionTarget& target);
// Queues or plays what the action asks; true when it decided the background colour.
bool ExecuteAction(const TMyAction& action, ActionTarget& target);
// Runs the action of every enabled rule that holds, in list order; true when one of them set the colour.
bool EvaluateRules(const RuleList& rules, const Scene& scene, ActionTarget& target);
// One wallpaper preparation of an active plug-in: the rules, then the filter for all images, then the
// page's colour unless a rule set one.
void PlacePicture(const RuleList& rules, const Scene& scene, const PageChoices& page, ActionTarget& target);

} // namespace muralo::placer
