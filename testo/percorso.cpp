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
    if (largo.empty()) return {};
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

}  // namespace globoscatti::testo
