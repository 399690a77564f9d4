/*
 * Keeps the tree's tick decisions in a map sorted by normal folder path, and derives every other
 * folder's tick from the nearest decision above it, or Partly when some decision lies below it.
 * SetTick keeps the map minimal, so a stored decision always differs from what its folder would
 * inherit. State and HasDecisionBelow read the map by walking up the path, or by scanning the run
 * of keys that start with the folder, which sorting keeps together. TickedList turns the decisions
 * into folders to scan, asking the caller for subfolders only inside partly ticked ones. Serialize
 * and Deserialize write and read a line-based text; CheckedFile reads it, saves it with
 * WriteFileAtomically, and sets a damaged file aside.
 */
#include "app/sources/TickedFolders.h"

#include "app/sources/NativePath.h"
#include "base/AtomicFile.h"
#include "base/Error.h"
#include "log/Trace.h"

#include <algorithm>

namespace muralo {
namespace {

// Deserialize compares the first line with this text exactly (after a trailing CR is dropped), so
// any change to it makes older files unreadable.
constexpr char kHeader[] = "Muralo checked folders 1";
constexpr char kView[] = "[Checked]";

// A name keeps its bytes exactly; only what would break the line layout is escaped.
std::string Escape(const QString& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : EncodePath(path)) {
        const auto b = static_cast<unsigned char>(c);
        // Control bytes, DEL and '%' itself become '%' plus two uppercase hex digits: a newline
        // (0x0A) is written "%0A" and '%' is written "%25".
        if (b < 0x20 || b == 0x7f || b == '%') {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool Unescape(std::string_view text, QString& path) {
    QByteArray bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        auto digit = [](char c) {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        // A '%' needs two more characters: in "%4" the check is 0 + 2 >= 2, so the whole line is
        // rejected.
        if (i + 2 >= text.size())
            return false;
        // Only uppercase hex digits are accepted, matching Escape; "%0a" makes the line
        // unreadable.
        const int hi = digit(text[i + 1]), lo = digit(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    path = DecodePath(bytes);
    return true;
}

} // namespace

QString NormalFolder(const QString& path) {
    QString p = path;
    // Strips every trailing slash but keeps one character, so "/a/b//" becomes "/a/b" and "///"
    // becomes "/".
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

bool IsBelow(const QString& path, const QString& folder) {
    // Below the root lies any full path other than "/" itself.
    if (folder == QStringLiteral("/"))
        return path.size() > 1 && path.startsWith(QLatin1Char('/'));
    // The separator test keeps "/ab" from counting as below "/a", while "/a/b" is below it.
    return path.size() > folder.size() + 1 && path.startsWith(folder) && path[folder.size()] == QLatin1Char('/');
}

bool TickedFolders::SetTick(const QString& folder, Tick tick) {
    if (tick == Tick::Partly)
        return false;
    const QString path = NormalFolder(folder);
    const bool ticked = tick == Tick::Checked;
    // The tick before the change, so that the return value reports a change of the effective tick,
    // not just of the stored map.
    const Tick before = State(path);
    // Everything below follows the new tick.
    for (auto it = m_decisions.upper_bound(path); it != m_decisions.end() && it->first.startsWith(path);) {
        // Keys such as "/a-b" sort between "/a" and "/a/b" and share the prefix without lying
        // below it, so they are stepped over; the loop stops at the first key without the prefix.
        if (IsBelow(it->first, path))
            it = m_decisions.erase(it);
        else
            ++it;
    }
    m_decisions.erase(path);
    // A decision equal to what the folder inherits says nothing.
    if ((State(path) == Tick::Checked) != ticked)
        m_decisions[path] = ticked;
    // Example: with "/a" ticked, ticking "/a/b" stores nothing and returns false, since "/a/b" was
    // already Checked.
    const bool changed = State(path) != before;
    if (changed)
        CkeckSetChanged = true;
    return changed;
}

Tick TickedFolders::State(const QString& folder) const {
    const QString path = NormalFolder(folder);
    // A decision below takes precedence over any decision on the folder itself.
    if (HasDecisionBelow(path))
        return Tick::Partly;
    // The nearest decision on the way up.
    QString p = path;
    // Climbs one level per step, "/a/b" to "/a" to "/", and ends Unchecked when no decision lies
    // above.
    for (;;) {
        if (auto it = m_decisions.find(p); it != m_decisions.end())
            return it->second ? Tick::Checked : Tick::Unchecked;
        if (p == QStringLiteral("/") || p.isEmpty())
            return Tick::Unchecked;
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        p = slash <= 0 ? QStringLiteral("/") : p.left(slash);
    }
}

bool TickedFolders::HasDecisionBelow(const QString& folder) const {
    const QString path = NormalFolder(folder);
    // Decisions are normal, so every one below differs from what it inherits: the folder is partly ticked.
    for (auto it = m_decisions.upper_bound(path); it != m_decisions.end(); ++it) {
        if (IsBelow(it->first, path))
            return true;
        if (!it->first.startsWith(path))
            break;
    }
    return false;
}

QStringList TickedFolders::TickedList(const std::function<QStringList(const QString&)>& subfolders,
                                      const std::function<bool(const QString&)>& exists) const {
    QStringList out;
    // Walks down from the topmost decisions; only partly ticked folders are opened.
    std::function<void(const QString&)> visit = [&](const QString& folder) {
        switch (State(folder)) {
        case Tick::Checked:
            if (exists(folder))
                out << folder;
            return;
        case Tick::Partly:
            for (const QString& sub : subfolders(folder))
                visit(NormalFolder(sub));
            return;
        case Tick::Unchecked:
            return;
        }
    };
    QStringList tops;
    // The map lists a parent before the keys below it, so each decision below an earlier top is
    // skipped: with "/a" and "/a/b", only "/a" is a top.
    for (const auto& decision : m_decisions) {
        const QString& path = decision.first;
        const bool inside = std::any_of(tops.begin(), tops.end(), [&](const QString& t) { return IsBelow(path, t); });
        if (!inside)
            tops << path;
    }
    for (const QString& top : tops) {
        // A partly ticked top that is gone is skipped before its subfolders are asked for; a
        // checked top is tested for existence inside visit.
        if (State(top) == Tick::Partly && !exists(top))
            continue;
        visit(top);
    }
    return out;
}

void TickedFolders::Clear() {
    m_decisions.clear();
    m_expanded.clear();
}

std::string TickedFolders::Serialize() const {
    std::string text = std::string(kHeader) + "\n" + kView + "\n";
    for (const auto& [path, ticked] : m_decisions)
        text += (ticked ? "+" : "-") + Escape(path) + "\n";
    for (const QString& path : m_expanded)
        text += ">" + Escape(path) + "\n";
    return text;
}

TickedFolders::LoadResult TickedFolders::Deserialize(const std::string& text) {
    LoadResult result;
    // The old content is dropped even if the header turns out wrong.
    Clear();
    std::size_t at = 0;
    int number = 0;
    bool inView = false;
    bool sawHeader = false;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        ++number;
        // Accepts CRLF line endings as well as LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        auto bad = [&](const char* why) {
            result.ok = false;
            result.problems << QStringLiteral("line %1: %2").arg(number).arg(QLatin1String(why));
        };
        if (number == 1) {
            sawHeader = line == kHeader;
            if (!sawHeader) {
                bad("not a checked folders file");
                return result;
            }
            continue;
        }
        if (line.empty())
            continue;
        // Any bracketed line starts a section; only entries under "[Checked]" are applied.
        if (line.front() == '[') {
            inView = line == kView;
            continue;
        }
        if (!inView)
            continue; // another view: not ours to apply
        const char kind = line.front();
        QString path;
        if ((kind != '+' && kind != '-' && kind != '>') || !Unescape(line.substr(1), path)) {
            bad("unreadable entry");
            continue;
        }
        if (!path.startsWith(QLatin1Char('/'))) {
            bad("not a full path");
            continue;
        }
        path = NormalFolder(path);
        // Decisions go through SetTick, so a later parent entry drops earlier entries below it;
        // Serialize writes them in map order, parents first, which reloads them unchanged.
        if (kind == '>')
            m_expanded.insert(path);
        else
            SetTick(path, kind == '+' ? Tick::Checked : Tick::Unchecked);
    }
    // Reached only for an empty text, since any first line either sets sawHeader or returns early.
    if (!sawHeader) {
        result.ok = false;
        result.problems << QStringLiteral("empty file");
    }
    // The SetTick calls above have set the flag; loading is not a change by the user.
    CkeckSetChanged = false;
    return result;
}

bool CheckedFile::Load(TickedFolders& into) const {
    std::string text;
    try {
        // A false return means no file to load, and the content is left as it was.
        if (!ReadWholeFile(m_fileName, text))
            return false;
    } catch (const std::exception& e) {
        Trace(std::string("checked.dat not read: ") + e.what());
        return false;
    }
    const TickedFolders::LoadResult result = into.Deserialize(text);
    if (result.ok)
        return true;
    for (const QString& problem : result.problems)
        Trace("checked.dat damaged, " + problem.toStdString());
    // The damaged file is kept whole beside the new one, which the next save writes.
    const std::string aside = m_fileName + ".damaged";
    try {
        // Copied aside before returning true, so the next Save, which writes only what was read,
        // does not lose the skipped lines.
        WriteFileAtomically(aside, text);
        Trace("checked.dat damaged: kept as " + aside);
    } catch (const std::exception& e) {
        Trace(std::string("checked.dat damaged and not kept: ") + e.what());
    }
    return true;
}

void CheckedFile::Save(const TickedFolders& from) const {
    WriteFileAtomically(m_fileName, from.Serialize());
}

} // namespace muralo
