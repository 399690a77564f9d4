#pragma once

#include "imaging/QueueAbi.h"
#include "plugins/placer/Rules.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace muralo::placer {

// The picture of one wallpaper preparation and the primary screen at that moment, in pixels.
struct Scene {
    std::int32_t ImageWidth = 0;
    std::int32_t ImageHeight = 0;
    std::string ImagePath;
    std::int32_t ScreenWidth = 0;
    std::int32_t ScreenHeight = 0;
};

// A width or height condition whose value is neither a screen name nor an integer. It ends the
// evaluation of that preparation; what earlier rules queued stays queued.
class ConditionValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

// One condition against the scene; throws ConditionValueError.
bool ConditionHolds(const TCondition& condition, const Scene& scene);
// Every condition evaluated, joined left to right by their links; a rule without conditions is false.
bool RuleHolds(const TRule& rule, const Scene& scene);
// Queues or plays what the action asks; true when it queued a background colour.
bool ExecuteAction(const TMyAction& action, ActionTarget& target);
// Runs the action of every enabled rule that holds, in list order; true when one of them set the colour.
bool EvaluateRules(const RuleList& rules, const Scene& scene, ActionTarget& target);
// One wallpaper preparation of an active plug-in: the rules, then the filter for all images, then the
// page's colour unless a rule set one.
void PlacePicture(const RuleList& rules, const Scene& scene, const PageChoices& page, ActionTarget& target);

} // namespace muralo::placer
