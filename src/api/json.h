#pragma once

#include <QByteArrayView>
#include <QString>

#include <simdjson.h>

#include <string_view>

// Small strict accessors over simdjson's DOM, shared by the readers. Each
// returns false when the element does not have exactly the wanted JSON type.
namespace json {

using Element = simdjson::dom::element;
using Type = simdjson::dom::element_type;

// Parses a complete JSON text; the element is valid only while `parser` lives.
[[nodiscard]] inline bool parse(simdjson::dom::parser &parser, QByteArrayView body, Element &out)
{
    // An empty body is no JSON text; it may also have no data pointer to copy from.
    if (body.isEmpty())
        return false;
    return parser.parse(body.data(), size_t(body.size())).get(out) == simdjson::SUCCESS;
}

[[nodiscard]] inline QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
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
