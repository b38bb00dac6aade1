#pragma once

#include "text.h"

#include <QByteArrayView>
#include <QString>

#include <simdjson.h>

#include <optional>
#include <string_view>

// Small strict accessors over simdjson's DOM, shared by the readers. Each
// returns false when the element does not have exactly the wanted JSON type.
namespace json {

using Element = simdjson::dom::element;
using Type = simdjson::dom::element_type;

// How a big integer is read: an integer literal beyond both 64-bit ranges, which
// the parser itself refuses (as a malformed number, or as a big integer in its
// later versions).
enum class BigIntegers
{
    NearestDouble, // as any other number: 18446744073709551616 reads as about 1.8e19
    OutOfRange,    // as 1e300 or -1e300, which no integer field takes whatever it rounds to
};

// A parser for reading one body. Bodies up to kReusedParserBytes get the
// thread's own parser, whose buffers are kept for the next body on this thread;
// a larger body, or one read while the thread's parser is in use, gets a parser
// of its own that goes with the lease. Either way nothing decoded from one body
// reaches the next: each parse overwrites all that the parser held, elements of
// an earlier body must not be used after it, and a thread's parser serves one
// body at a time.
class ParserLease
{
public:
    // The largest body that the thread's parser takes: statistics of about 1,500
    // servers. The parser's buffers take about 15 bytes per body byte, so each
    // thread keeps at most ~4 MB, and only after a body that large.
    static constexpr qsizetype kReusedParserBytes = 256 * 1024;

    explicit ParserLease(qsizetype bodySize);
    ParserLease(const ParserLease &) = delete;
    ParserLease &operator=(const ParserLease &) = delete;
    ~ParserLease();

    [[nodiscard]] simdjson::dom::parser &parser() { return *m_parser; }

private:
    simdjson::dom::parser *m_parser;
    std::optional<simdjson::dom::parser> m_own;
};

// Parses `body` with its big integers read as `mode` says. False when the body
// holds no big integer or does not parse even so. Used after the parser has
// refused the body.
[[nodiscard]] bool parseWithBigIntegers(simdjson::dom::parser &parser, QByteArrayView body,
                                        Element &out, BigIntegers mode);

// Parses a complete JSON text; the element is valid only while `parser` lives.
// Big integers read as their nearest doubles; `hadBigIntegers` (when given) is
// set when the body held any, so that a reader can check its integer fields.
[[nodiscard]] inline bool parse(simdjson::dom::parser &parser, QByteArrayView body, Element &out,
                                bool *hadBigIntegers = nullptr)
{
    // An empty body is no JSON text; it may also have no data pointer to copy from.
    if (body.isEmpty())
        return false;
    if (parser.parse(body.data(), size_t(body.size())).get(out) == simdjson::SUCCESS)
        return true;
    // Whatever error the parser names for a big integer, a body without one is
    // refused after a single scan.
    if (!parseWithBigIntegers(parser, body, out, BigIntegers::NearestDouble))
        return false;
    if (hadBigIntegers)
        *hadBigIntegers = true;
    return true;
}

[[nodiscard]] inline QString toQString(std::string_view text)
{
    return decodedUtf8(text);
}

[[nodiscard]] inline bool readText(Element e, QString &out)
{
    std::string_view text;
    if (e.get(text) != simdjson::SUCCESS)
        return false;
    out = toQString(text);
    return true;
}

[[nodiscard]] inline bool readBool(Element e, bool &out)
{
    return e.get(out) == simdjson::SUCCESS;
}

// Accepts only numbers with an integral value in the signed 64-bit range (5 and 5.0, not 5.5).
[[nodiscard]] inline bool readInteger(Element e, qint64 &out)
{
    switch (e.type()) {
    case Type::INT64:
        out = e.get_int64().value_unsafe();
        return true;
    case Type::DOUBLE: {
        const double d = e.get_double().value_unsafe();
        // 2^63 is exact as a double; the range is [-2^63, 2^63).
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != double(qint64(d)))
            return false;
        out = qint64(d);
        return true;
    }
    default: // UINT64 is above the signed range by construction
        return false;
    }
}

[[nodiscard]] inline bool readNumber(Element e, double &out)
{
    switch (e.type()) {
    case Type::INT64:
        out = double(e.get_int64().value_unsafe());
        return true;
    case Type::UINT64:
        out = double(e.get_uint64().value_unsafe());
        return true;
    case Type::DOUBLE:
        out = e.get_double().value_unsafe();
        return true;
    default:
        return false;
    }
}

} // namespace json
