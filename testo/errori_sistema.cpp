/*
 * Builds the error text for the user from an errno value, an error code or an exception.
 * testo_eccezione takes the exception apart and passes its code to the error_code overload, which
 * uses the errno table only if the category's numbers are errno values, and otherwise the
 * category's own message.
 */
#include "testo/errori_sistema.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "testo/percorso.hpp"

namespace globoscatti::testo {

std::string causa_errore(int codice) {
    switch (codice) {
        case EACCES: return "permesso negato";
        case ENOSPC: return "spazio esaurito sul disco";
        case EROFS: return "file system in sola lettura";
        case ENOENT: return "file o cartella inesistente";
        case EFBIG: return "file troppo grande";
        case EMFILE: return "troppi file aperti";
        case ENFILE: return "troppi file aperti nel sistema";
        case ENOMEM: return "memoria insufficiente";
        case EAGAIN: return "risorsa temporaneamente non disponibile";
        default: return std::strerror(codice);
    }
}

namespace {

// Su POSIX anche la categoria del sistema porta i valori di errno; su Windows
// porta i codici di Win32, che hanno il loro messaggio.
bool di_errno(const std::error_code& codice) {
#if defined(_WIN32)
    return codice.category() == std::generic_category();
#else
    return codice.category() == std::generic_category() || codice.category() == std::system_category();
#endif
}

}  // namespace

std::string causa_errore(const std::error_code& codice) {
    // The same number can mean different things in different categories, so the category is
    // checked before the value reaches the table.
    return di_errno(codice) ? causa_errore(codice.value()) : codice.message();
}

std::string testo_eccezione(const std::exception& eccezione) {
    // filesystem_error derives from system_error, so it must be tested first or its paths would be
    // lost.
    if (const auto* fs_errore = dynamic_cast<const std::filesystem::filesystem_error*>(&eccezione)) {
        std::string t = "operazione sul file system non riuscita";
        if (!fs_errore->path1().empty()) t += " su '" + testo_utf8(fs_errore->path1()) + "'";
        if (!fs_errore->path2().empty()) t += " e '" + testo_utf8(fs_errore->path2()) + "'";
        return t + ": " + causa_errore(fs_errore->code());
    }
    if (const auto* sistema = dynamic_cast<const std::system_error*>(&eccezione)) {
        // what() è il testo dato all'eccezione, ": " e il messaggio del sistema.
        const std::string_view tutto = sistema->what();
        const std::string messaggio = sistema->code().message();
        std::string_view cosa = tutto;
        // Strips the system's message so the cause isn't given twice: "open: Permission denied"
        // with EACCES becomes "open", then "open: permesso negato". If what() ends differently, it
        // is kept whole and the cause is still appended.
        if (cosa.ends_with(messaggio)) cosa.remove_suffix(messaggio.size());
        if (cosa.ends_with(": ")) cosa.remove_suffix(2);
        // Nothing is left when what() held only the system's message; the cause then stands alone,
        // without a leading colon.
        return cosa.empty() ? causa_errore(sistema->code()) : std::string(cosa) + ": " + causa_errore(sistema->code());
    }
    return eccezione.what();
}

}  // namespace globoscatti::testo
