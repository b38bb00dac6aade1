#include "text.h"

#include <algorithm>
#include <atomic>
#include <cstring>

bool isTriviallyNfc(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
}

int compareScalars(QStringView a, QStringView b)
{
    const char16_t *pa = a.utf16();
    const char16_t *pb = b.utf16();
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype i = 0;
    // Four units at a time: the first unit that differs decides.
    for (; i + 4 <= common; i += 4) {
        quint64 wa, wb;
        std::memcpy(&wa, pa + i, sizeof wa);
        std::memcpy(&wb, pb + i, sizeof wb);
        if (wa != wb)
            break;
    }
    for (; i < common; ++i) {
        if (pa[i] != pb[i])
            return int(scalarOrderKey(pa[i])) - int(scalarOrderKey(pb[i]));
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

QString nfc(const QString &text)
{
    return isTriviallyNfc(text) ? text : text.normalized(QString::NormalizationForm_C);
}

bool textEquals(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    if (isTriviallyNfc(a) && isTriviallyNfc(b))
        return false;
    return a.toString().normalized(QString::NormalizationForm_C) ==
           b.toString().normalized(QString::NormalizationForm_C);
}

int compareTextScalars(QStringView a, QStringView b)
{
    if (isTriviallyNfc(a) && isTriviallyNfc(b))
        return compareScalars(a, b);
    return compareScalars(a.toString().normalized(QString::NormalizationForm_C),
                          b.toString().normalized(QString::NormalizationForm_C));
}

QString upperCased(const QString &text)
{
    // QString::toUpper applies the full, locale-independent mapping (special casing included).
    return text.toUpper();
}

TextBlock::TextBlock(qsizetype capacity, int texts)
{
    if (capacity <= 0)
        return;
    const auto [header, data] = QTypedArrayData<char16_t>::allocate(capacity);
    if (!header)
        return; // every text then gets a block of its own
    m_header = header;
    m_end = data;
    m_last = data + capacity - 1;
    // No other thread sees the block yet, so the references can be set at once
    // rather than counted up atomically one text at a time.
    m_spareReferences = std::max(texts, 0);
    m_header->ref_.storeRelaxed(1 + m_spareReferences);
}

TextBlock::~TextBlock()
{
    // The texts handed out hold references of their own; this gives back the
    // block's and the spare ones.
    if (m_header &&
        m_header->ref_.fetchAndSubRelease(1 + m_spareReferences) == 1 + m_spareReferences) {
        std::atomic_thread_fence(std::memory_order_acquire);
        QTypedArrayData<char16_t>::deallocate(m_header);
    }
}

QString TextBlock::finish(char16_t *end)
{
    const qsizetype size = end - m_end;
    Q_ASSERT(size >= 0 && size <= room());
    if (size == 0)
        return QString(0, Qt::Uninitialized); // empty, not null, and shared by all
    // QString relies on a terminator after its characters.
    *end = u'\0';
    if (m_spareReferences > 0)
        --m_spareReferences;
    else
        m_header->ref();
    QString text(QString::DataPointer(m_header, m_end, size));
    m_end = end + 1;
    return text;
}

QString TextBlock::add(std::initializer_list<QStringView> parts)
{
    qsizetype size = 0;
    for (QStringView part : parts)
        size += part.size();
    if (size > room()) {
        QString text;
        text.reserve(size);
        for (QStringView part : parts)
            text.append(part);
        return text;
    }
    char16_t *end = m_end;
    for (QStringView part : parts)
        end = std::copy(part.utf16(), part.utf16() + part.size(), end);
    return finish(end);
}

QString decodedUtf8(std::string_view utf8)
{
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    if (utf8.starts_with("\xEF\xBB\xBF"))
        text.prepend(QChar(0xFEFF));
    return text;
}

QString TextBlock::addUtf8(std::string_view utf8)
{
    if (qsizetype(utf8.size()) > room())
        return decodedUtf8(utf8);
    char16_t *out = m_end;
    const auto *in = reinterpret_cast<const uchar *>(utf8.data());
    const uchar *const inEnd = in + utf8.size();
    while (in < inEnd) {
        const uchar lead = *in;
        if (lead < 0x80) {
            *out++ = lead;
            ++in;
            continue;
        }
        // Valid UTF-8 has a lead byte 0xC2..0xF4 followed by its continuation bytes.
        const int trail = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        if (lead < 0xC2 || lead > 0xF4 || inEnd - in <= trail)
            return decodedUtf8(utf8);
        char32_t scalar = lead & (0x3F >> trail);
        for (int i = 1; i <= trail; ++i) {
            if ((in[i] & 0xC0) != 0x80)
                return decodedUtf8(utf8);
            scalar = (scalar << 6) | (in[i] & 0x3F);
        }
        in += trail + 1;
        // Overlong forms, surrogates and scalars past U+10FFFF are no valid UTF-8.
        const char32_t least = trail == 1 ? 0x80 : trail == 2 ? 0x800 : 0x10000;
        if (scalar < least || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar < 0xE000))
            return decodedUtf8(utf8);
        if (QChar::requiresSurrogates(scalar)) {
            *out++ = QChar::highSurrogate(scalar);
            *out++ = QChar::lowSurrogate(scalar);
        } else {
            *out++ = char16_t(scalar);
        }
    }
    return finish(out);
}
