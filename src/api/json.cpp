#include "json.h"

#include <string>

namespace json {
namespace {

// The bytes a number or a literal name is made of: a maximal run of them
// outside strings is one token, so that digits after a "." or an "e" are never
// taken for an integer of their own.
bool isTokenByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '+' || c == '.';
}

// A well-formed JSON integer beyond [-2^63, 2^64), the ranges the parser reads.
bool isBigInteger(std::string_view token)
{
    const bool negative = token.starts_with('-');
    const std::string_view digits = token.substr(negative ? 1 : 0);
    if (digits.empty() || digits.front() < '1' || digits.front() > '9' ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    // Of equal length, digit strings compare like their values.
    const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

// A copy of `body` with each big integer written as a real, or empty when it holds none.
std::string withBigIntegersAsReals(std::string_view body, BigIntegers mode)
{
    std::string out;
    size_t copied = 0;
    size_t i = 0;
    while (i < body.size()) {
        const char c = body[i];
        if (c == '"') {
            // Skip the string, escapes included; an unterminated one ends the scan.
            for (++i; i < body.size() && body[i] != '"'; ++i) {
                if (body[i] == '\\')
                    ++i;
            }
            ++i;
            continue;
        }
        if (!isTokenByte(c)) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < body.size() && isTokenByte(body[i]))
            ++i;
        const std::string_view token = body.substr(start, i - start);
        if (!isBigInteger(token))
            continue;
        if (out.empty())
            out.reserve(body.size() + 64);
        if (mode == BigIntegers::NearestDouble) {
            // The same value with a fraction, which the parser reads as a double.
            out.append(body.substr(copied, i - copied)).append(".0");
        } else {
            out.append(body.substr(copied, start - copied))
                .append(token.starts_with('-') ? "-1e300" : "1e300");
        }
        copied = i;
    }
    if (!out.empty())
        out.append(body.substr(copied));
    return out;
}

struct ThreadParser
{
    simdjson::dom::parser parser;
    bool inUse = false;
};

ThreadParser &threadParser()
{
    thread_local ThreadParser instance;
    return instance;
}

} // namespace

ParserLease::ParserLease(qsizetype bodySize)
{
    ThreadParser &shared = threadParser();
    if (bodySize <= kReusedParserBytes && !shared.inUse) {
        shared.inUse = true;
        m_parser = &shared.parser;
    } else {
        m_parser = &m_own.emplace();
    }
}

ParserLease::~ParserLease()
{
    if (m_own)
        return;
    ThreadParser &shared = threadParser();
    // A body rewritten for its big integers may have grown the buffers past the bound.
    if (shared.parser.capacity() > size_t(kReusedParserBytes))
        shared.parser = simdjson::dom::parser();
    shared.inUse = false;
}

bool parseWithBigIntegers(simdjson::dom::parser &parser, QByteArrayView body, Element &out,
                          BigIntegers mode)
{
    const std::string rewritten =
        withBigIntegersAsReals(std::string_view(body.data(), size_t(body.size())), mode);
    // The rewrite touches numbers only, so the copy is valid JSON exactly when the body
    // is valid but for its big integers.
    return !rewritten.empty() &&
           parser.parse(rewritten.data(), rewritten.size()).get(out) == simdjson::SUCCESS;
}

} // namespace json
