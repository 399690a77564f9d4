#pragma once

#include "imaging/Color.h"
#include "imaging/Placement.h"
#include "muralo/QueueAbi.h"

#include <QImage>
#include <QSize>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace muralo {

// One image command; Kind is a MuraloCommandKind (QueueAbi.h says what Data and Value mean for
// each). Other numbers are kept as a module sent them.
struct TImageProcessCommand {
    std::uint8_t Kind = 0;
    std::string Data;
    std::int32_t Value = 0;
};

// Data of a colour command that is not a decimal integer.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the image code asks of the program around it. The program implements it with the
// real screen, settings and message boxes; tests use a fake.
class ImagingHost {
public:
    virtual ~ImagingHost() = default;
    virtual QSize ScreenSize() = 0; // full primary screen
    virtual TRect WorkArea() = 0;   // Left, Top, Right, Bottom
    virtual PlacementSettings
    Constants() = 0; // allowstretch, StretchRange, AspectRange (as last read by ReadConstants)
    virtual void ShowMessage(const std::string& text) = 0; // "Error compare", "Error, color value isn't defined"
    virtual void ApplyFilter(const std::string& name, QImage& picture) = 0; // an unknown name does nothing
    virtual TColor RandomColor() = 0;                                       // uniform 0..0xFFFFFE
};

// The desktop as the host describes it now.
PlacementContext ContextFrom(ImagingHost& host);

// RenderPlacement with the screen, work area and settings asked from host.
void RenderPlacement(QImage& picture, std::uint8_t style, TColor colour, ImagingHost& host);

// Collects what is to be done to a loaded picture (filters, background colour, placement),
// keeps the first colour and placement command, and runs them in that order.
class TCommandQueue {
public:
    explicit TCommandQueue(ImagingHost& host);
    virtual ~TCommandQueue();
    TCommandQueue(const TCommandQueue&) = delete;
    TCommandQueue& operator=(const TCommandQueue&) = delete;

    void Add(std::uint8_t Kind, const std::string& Data, std::int32_t Value);
    void Clear();
    // Sorts, then runs the commands on picture; they stay in the queue. Throws ConvertError for a
    // colour command whose Data is not an integer (later commands then do not run).
    void Execute(QImage& picture);
    // The placement Execute would draw, once the commands before it have run on picture.
    struct PendingPlacement {
        std::uint8_t style = 0;
        TColor colour = 0;
    };
    // Execute up to the placement, which is returned rather than drawn, so one prepared picture can be
    // laid out for several monitors. Nothing when no placement is queued or a colour command stopped.
    std::optional<PendingPlacement> ExecuteUntilPlacement(QImage& picture);
    int Count() const { return int(m_items.size()); }
    const TImageProcessCommand& Item(int i) const { return m_items.at(std::size_t(i)); }

    // The C view lent to a module for the span of one call; its Add is this queue's Add.
    MuraloCommandQueue Lend();

    // The dominant colour of the picture being prepared, computed once however often it is asked
    // (the host's colour choice and a colour command both use it).
    DominantColorCache& DominantColors() { return m_dominant; }

    // Ordering of two neighbouring commands (later = nearer the end): 1 swap, -1 or 0 keep, 99 invalid pair.
    static int Compare(const TImageProcessCommand& later, const TImageProcessCommand& earlier);

private:
    bool KindIsFree(std::uint8_t Kind) const;
    void Sort();

    ImagingHost& m_host;
    std::vector<TImageProcessCommand> m_items;
    DominantColorCache m_dominant;
};

} // namespace muralo
