/*
 * Converts paths between the platform's native form and UTF-8, and escapes UTF-8 text for URLs.
 * The Windows conversions call the system function twice, first to measure the output and then to
 * fill a string of exactly that size.
 */
#include "testo/percorso.hpp"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace globoscatti::testo {

std::string testo_utf8(const std::filesystem::path& percorso) {
#if defined(_WIN32)
    // Senza WC_ERR_INVALID_CHARS la conversione non fallisce mai: ciò che non è
    // UTF-16 valido diventa U+FFFD.
    const std::wstring& largo = percorso.native();
    // The system call treats a zero length as an error, so empty text returns early.
    if (largo.empty()) return {};
    // With an explicit length the terminator is not converted, so n counts the text alone and the
    // string gets no extra zero at its end.
    const int n = WideCharToMultiByte(CP_UTF8, 0, largo.data(), static_cast<int>(largo.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string testo(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, largo.data(), static_cast<int>(largo.size()), testo.data(), n,
                        nullptr, nullptr);
    return testo;
#else
    return percorso.string();
#endif
}

#if defined(_WIN32)
std::wstring utf16_da_utf8(std::string_view testo) {
    if (testo.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, testo.data(), static_cast<int>(testo.size()),
                                      nullptr, 0);
    std::wstring largo(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, testo.data(), static_cast<int>(testo.size()), largo.data(), n);
    return largo;
}
#endif

std::filesystem::path percorso_da_utf8(const std::string& testo) {
#if defined(_WIN32)
    return std::filesystem::path(utf16_da_utf8(testo));
#else
    return std::filesystem::path(testo);
#endif
}

std::string percorso_per_url(std::string_view testo) {
    static constexpr char cifre[] = "0123456789ABCDEF";
    std::string url;
    url.reserve(testo.size());
    for (const char c : testo) {
        // char may be signed: without this conversion a byte such as 0xE8 could be negative, and
        // the shift below would index outside cifre.
        const auto b = static_cast<unsigned char>(c);
        const bool resta = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                           b == '-' || b == '.' || b == '_' || b == '~' || b == '/';
        if (resta) {
            url += c;
        } else {
            url += '%';
            // The high four bits come first: "#" is 0x23 and becomes %23, while "è", bytes C3 A8,
            // becomes %C3%A8.
            url += cifre[b >> 4];
            url += cifre[b & 0x0F];
        }
    }
    return url;
}

}  // namespace globoscatti::testo
