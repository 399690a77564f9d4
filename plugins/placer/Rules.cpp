/*
 * Turns rules into their "Condition" and "Action" captions, and into the bytes of "rules.dat" and
 * back. Decoding goes through Reader, which checks every integer, length and count against the
 * bytes left and throws FormatError at the first one that does not fit. RuleFile ties this to the
 * file. Load records why a file failed and marks it pending, and the next Save first keeps that
 * damaged file under a spare name. Save then skips the write when the file already holds the same
 * bytes.
 */
#include "plugins/placer/Rules.h"

#include "base/AtomicFile.h"
#include "base/Error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo::placer {

// Example: Image width > Screen width, then Image type = Jpeg image linked by AND, give "Image
// width > Screen width AND Image type = Jpeg image". A rule with no conditions gives an empty
// caption.
std::string RuleCaption(const TRule& rule) {
    std::string caption;
    for (std::size_t i = 0; i < rule.Conditions.size(); ++i) {
        const TCondition& c = rule.Conditions[i];
        if (i > 0)
            caption += " " + c.CondLink + " ";
        caption += c.CondType + " " + c.Sign + " " + c.CondValue;
    }
    return caption;
}

std::string ActionCaption(const TRule& rule) {
    return rule.Action.ActionName + " (" + rule.Action.ActionValue + ")";
}

namespace {

// Lowest byte first, through the unsigned bits, so negative values keep their two's complement
// form: 0x12345678 is written 78 56 34 12, and -1 as four FF bytes.
void PutInteger(std::string& out, std::int32_t value) {
    const auto bits = std::uint32_t(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(char((bits >> shift) & 0xFF));
}

void PutString(std::string& out, const std::string& value) {
    PutInteger(out, std::int32_t(value.size()));
    out += value;
}

// Reads the file's fields in order and refuses anything that does not lie inside it.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    std::int32_t Integer(const char* what) {
        // m_pos never passes the end, so the subtraction cannot wrap.
        if (m_bytes.size() - m_pos < 4)
            Fail(what, "the file ends inside it");
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= std::uint32_t(static_cast<unsigned char>(m_bytes[m_pos + std::size_t(i)])) << (8 * i);
        m_pos += 4;
        return std::int32_t(bits);
    }
    std::string String(const char* what) {
        const std::size_t at = m_pos;
        const std::int32_t length = Integer(what);
        // at points at the length field, so the message names where the string starts.
        if (length < 0)
            Fail(what, "its length is negative", at);
        // Compared against what is left rather than by adding to m_pos, which could overflow.
        if (std::size_t(length) > m_bytes.size() - m_pos)
            Fail(what, "its length runs past the end of the file", at);
        std::string value(m_bytes.substr(m_pos, std::size_t(length)));
        m_pos += std::size_t(length);
        return value;
    }
    // A count of records that each take at least minSize bytes.
    std::int32_t Count(const char* what, std::size_t minSize) {
        const std::size_t at = m_pos;
        const std::int32_t count = Integer(what);
        if (count < 0)
            Fail(what, "it is negative", at);
        // Dividing the remaining bytes by the smallest record size refuses a huge count before any
        // loop runs. With 100 bytes left and records of at least 20 bytes, at most 5 pass.
        if (std::size_t(count) > (m_bytes.size() - m_pos) / minSize)
            Fail(what, "it runs past the end of the file", at);
        return count;
    }
    void End() const {
        if (m_pos != m_bytes.size())
            Fail("end of the rules", (std::to_string(m_bytes.size() - m_pos) + " bytes follow the last rule").c_str());
    }

private:
    [[noreturn]] void Fail(const char* what, const char* why) const { Fail(what, why, m_pos); }
    [[noreturn]] void Fail(const char* what, const char* why, std::size_t at) const {
        throw FormatError(std::string(what) + " at byte " + std::to_string(at) + ": " + why);
    }

    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

// The smallest records: every string empty.
constexpr std::size_t kMinCondition = 5 * 4;
// A condition holds four lengths and the reserved number. A rule holds two lengths, the colour,
// the enabled mark and a condition count.
constexpr std::size_t kMinRule = 5 * 4;

} // namespace

std::string EncodeRules(const RuleList& rules) {
    std::string out;
    PutInteger(out, std::int32_t(rules.size()));
    for (const TRule& rule : rules) {
        PutString(out, rule.Action.ActionName);
        PutString(out, rule.Action.ActionValue);
        PutInteger(out, rule.Action.Color);
        // Enabled is written as held, whatever its value, not only 0 or 1.
        PutInteger(out, rule.Enabled);
        PutInteger(out, std::int32_t(rule.Conditions.size()));
        // The link comes before the reserved number in the file, unlike in the record.
        for (const TCondition& c : rule.Conditions) {
            PutString(out, c.CondType);
            PutString(out, c.Sign);
            PutString(out, c.CondValue);
            PutString(out, c.CondLink);
            PutInteger(out, c.Reserved);
        }
    }
    return out;
}

RuleList DecodeRules(std::string_view bytes) {
    Reader in(bytes);
    RuleList rules;
    const std::int32_t ruleCount = in.Count("number of rules", kMinRule);
    for (std::int32_t r = 0; r < ruleCount; ++r) {
        TRule rule;
        rule.Action.ActionName = in.String("action name");
        rule.Action.ActionValue = in.String("action value");
        rule.Action.Color = in.Integer("colour");
        rule.Enabled = in.Integer("enabled mark");
        const std::int32_t conditionCount = in.Count("number of conditions", kMinCondition);
        for (std::int32_t c = 0; c < conditionCount; ++c) {
            TCondition condition;
            condition.CondType = in.String("condition kind");
            condition.Sign = in.String("sign");
            condition.CondValue = in.String("condition value");
            condition.CondLink = in.String("link");
            condition.Reserved = in.Integer("reserved number");
            rule.Conditions.push_back(std::move(condition));
        }
        rules.push_back(std::move(rule));
    }
    // A throw anywhere drops the rules read so far, so the caller never gets a partial list.
    in.End();
    return rules;
}

RuleList RuleFile::Load() {
    // Each load starts clean, so a pending keep from an earlier damaged load is dropped when the
    // file now reads well.
    m_damage.clear();
    m_keepPending = false;
    std::string bytes;
    try {
        // A missing file gives no rules and no damage.
        if (!ReadWholeFile(m_path, bytes))
            return {};
        return DecodeRules(bytes);
    } catch (const Error& e) {
        m_damage = e.what();
        m_keepPending = true;
        return {};
    }
}

void RuleFile::Save(const RuleList& rules) {
    // If keeping throws, the save stops before writing, so the damaged file is not replaced.
    if (m_keepPending)
        KeepDamagedFile();
    const std::string bytes = EncodeRules(rules);
    // The file already says this (every end of a run that changed no rule): it is left as it is.
    struct stat st {};
    std::string current;
    try {
        // Only a regular file whose bytes match exactly is left as it is; anything else is
        // rewritten.
        if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadWholeFile(m_path, current) &&
            current == bytes)
            return;
    } catch (const Error&) {
        // Unreadable: written anew.
    }
    WriteFileAtomically(m_path, bytes);
}

void RuleFile::KeepDamagedFile() {
    // A second name for the same file costs no copy and cannot be torn; the name is taken only if free.
    const std::string source = FinalTarget(m_path);
    for (int n = 1; n < 1000; ++n) {
        // Names tried: the path plus ".damaged", then ".damaged-2" and so on up to ".damaged-999".
        const std::string candidate = m_path + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, candidate.c_str(), 0) == 0) {
            m_keptCopy = candidate;
            m_keepPending = false;
            return;
        }
        const int error = errno;
        // A taken name moves on to the next number.
        if (error == EEXIST)
            continue;
        if (error == ENOENT && ::access(source.c_str(), F_OK) != 0) {
            m_keepPending = false; // gone since it was read: nothing left to keep
            return;
        }
        // No hard links on this file system: copy the bytes to the free name instead.
        std::string bytes;
        // The copy must not replace an existing file either, so a taken name is skipped here too.
        if (::access(candidate.c_str(), F_OK) == 0)
            continue;
        if (ReadWholeFile(source, bytes))
            WriteFileAtomically(candidate, bytes);
        m_keptCopy = candidate;
        m_keepPending = false;
        return;
    }
    throw FileError("Cannot keep the damaged " + m_path + ": every spare name is taken");
}

} // namespace muralo::placer
