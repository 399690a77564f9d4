/*
 * Gathers image commands sent by the program, or by modules through a C callback, and runs them on
 * a picture in the order filters, colour, placement. Add keeps every filter but only the first
 * command of each other kind. ExecuteUntilPlacement sorts first, then walks the queue and carries
 * the chosen colour forward to the placement. The dominant colour is cached between commands and
 * dropped after each filter.
 */
#include "imaging/CommandQueue.h"

#include "log/Trace.h"

#include <cctype>
#include <cstdint>
#include <exception>
#include <utility>

namespace muralo {
namespace {

// An integer as the settings and modules write it: optional blanks and sign, then decimal digits
// (or hexadecimal after "$" or "0x"), nothing after them, and inside the 32-bit range.
std::int32_t ParseInteger(const std::string& text) {
    auto fail = [&text]() -> std::int32_t { throw ConvertError("'" + text + "' is not a valid integer value"); };
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A text that is empty, only blanks, a bare sign or a bare prefix such as "0x" or "-$" ends
    // here.
    if (i >= text.size())
        return fail();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::tolower(c) - 'a' + 10;
        else
            return fail();
        // The range check after each digit keeps value far inside int64, so a long run of digits
        // cannot overflow.
        value = value * base + digit;
        // Hexadecimal may spell the whole 32-bit pattern ($FFFFFFFF is -1), decimal may not.
        if (value > (base == 16 ? 0xFFFFFFFFLL : 0x80000000LL))
            return fail();
    }
    // A positive hexadecimal value is taken as a bit pattern, so $80000000 gives INT32_MIN.
    // Decimal 2147483648 passes the loop check but fails below, while -2147483648 is accepted, and
    // "-$10" gives -16.
    if (base == 16 && !negative)
        return std::int32_t(std::uint32_t(value));
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return fail();
    return std::int32_t(value);
}

} // namespace

extern "C" {
// A null data pointer reaches Add as an empty string. self must be the queue that Lend put in the
// view.
static void MuraloQueueAdd(void* self, uint8_t kind, const char* data, int32_t value) {
    // Nothing may unwind into the module's C frames.
    try {
        static_cast<TCommandQueue*>(self)->Add(kind, data ? std::string(data) : std::string(), value);
    } catch (const std::exception& e) {
        Trace(std::string("Command queue Add failed: ") + e.what());
    } catch (...) {
        Trace("Command queue Add failed");
    }
}
}

PlacementContext ContextFrom(ImagingHost& host) {
    PlacementContext context;
    context.ScreenSize = host.ScreenSize();
    context.WorkArea = host.WorkArea();
    context.Settings = host.Constants();
    return context;
}

void RenderPlacement(QImage& picture, std::uint8_t style, TColor colour, ImagingHost& host) {
    RenderPlacement(picture, style, colour, ContextFrom(host));
}

TCommandQueue::TCommandQueue(ImagingHost& host) : m_host(host) {}

TCommandQueue::~TCommandQueue() {
    Clear();
}

// Filters may repeat. Any other kind is refused once one of that kind is queued, so a second
// colour or placement command is dropped without notice.
bool TCommandQueue::KindIsFree(std::uint8_t Kind) const {
    if (Kind == MURALO_COMMAND_FILTER)
        return true;
    for (const TImageProcessCommand& c : m_items)
        if (c.Kind == Kind)
            return false;
    return true;
}

void TCommandQueue::Add(std::uint8_t Kind, const std::string& Data, std::int32_t Value) {
    if (KindIsFree(Kind))
        m_items.push_back(TImageProcessCommand{Kind, Data, Value});
}

void TCommandQueue::Clear() {
    m_items.clear();
}

// Swapping on 1 moves filters toward the front and a colour ahead of a placement. Equal kinds give
// 0, so commands of one kind keep their order. A pair with no rule, such as an unknown kind after
// another kind, gives 99.
int TCommandQueue::Compare(const TImageProcessCommand& later, const TImageProcessCommand& earlier) {
    const std::uint8_t a = later.Kind;
    const std::uint8_t b = earlier.Kind;
    if (a == b)
        return 0;
    switch (a) {
    case MURALO_COMMAND_FILTER:
        return 1;
    case MURALO_COMMAND_COLOR:
        if (b == MURALO_COMMAND_FILTER)
            return -1;
        if (b == MURALO_COMMAND_PLACEMENT)
            return 1;
        return 99;
    case MURALO_COMMAND_PLACEMENT:
        return -1;
    default:
        return 99;
    }
}

// A bubble sort: n sweeps from the end are enough for n items. A 99 result shows a message and
// leaves that pair in place.
void TCommandQueue::Sort() {
    const int n = Count();
    for (int pass = 0; pass < n; ++pass) {
        for (int i = n - 1; i >= 1; --i) {
            const int order = Compare(m_items[std::size_t(i)], m_items[std::size_t(i - 1)]);
            if (order > 1)
                m_host.ShowMessage("Error compare");
            else if (order == 1)
                std::swap(m_items[std::size_t(i)], m_items[std::size_t(i - 1)]);
        }
    }
}

void TCommandQueue::Execute(QImage& picture) {
    if (const std::optional<PendingPlacement> placement = ExecuteUntilPlacement(picture))
        RenderPlacement(picture, placement->style, placement->colour, m_host);
}

std::optional<TCommandQueue::PendingPlacement> TCommandQueue::ExecuteUntilPlacement(QImage& picture) {
    Sort();
    // This stays kColorUndefined until a colour command sets it. A mode that sets nothing leaves
    // it as it was.
    TColor colour = kColorUndefined;
    for (int i = 0; i < Count(); ++i) {
        // A copy: host code run by a command may add to the queue and move its items.
        const TImageProcessCommand command = m_items[std::size_t(i)];
        switch (command.Kind) {
        case MURALO_COMMAND_FILTER:
            m_host.ApplyFilter(command.Data, picture);
            // A filter may write through a raw pointer without changing the picture's cache key.
            m_dominant.Reset();
            break;
        case MURALO_COMMAND_COLOR:
            // The low byte of the parsed Data picks the mode. A ConvertError thrown here leaves
            // Execute, so the placement is never reached.
            switch (ParseInteger(command.Data) & 0xFF) {
            case MURALO_COLOR_DOMINANT:
                colour = m_dominant.Get(picture);
                break;
            case MURALO_COLOR_VALUE:
                colour = command.Value;
                break;
            case MURALO_COLOR_STOP:
                return std::nullopt;
            case MURALO_COLOR_RANDOM:
                colour = m_host.RandomColor();
                break;
            default:
                break;
            }
            break;
        case MURALO_COMMAND_PLACEMENT:
            // A missing colour only shows a message. The placement is still returned, with
            // kColorUndefined, and its style is the low byte of Value.
            if (colour == kColorUndefined)
                m_host.ShowMessage("Error, color value isn't defined");
            // The placement sorts last: nothing after it does anything.
            return PendingPlacement{std::uint8_t(command.Value & 0xFF), colour};
        default:
            break;
        }
    }
    return std::nullopt;
}

// The view holds a raw pointer to this queue, so it must not be used once the queue is destroyed.
MuraloCommandQueue TCommandQueue::Lend() {
    return MuraloCommandQueue{this, &MuraloQueueAdd};
}

} // namespace muralo
