// Quali file di alcune cartelle un pezzo di codice apre: con inotify, così un
// test vede se un file è stato letto davvero o se il suo esito è venuto dalla
// cache. E un aiuto per invecchiare le foto generate, che la cache non
// ricorda finché la loro modifica è di pochi secondi fa.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace globoscatti::prova {

class aperture {
public:
    // Osserva le cartelle e tutte le loro sottocartelle.
    explicit aperture(const std::filesystem::path& radice) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        osserva(radice);
        for (const auto& voce : std::filesystem::recursive_directory_iterator(radice))
            if (voce.is_directory() && !voce.is_symlink()) osserva(voce.path());
    }
    ~aperture() { ::close(fd_); }
    aperture(const aperture&) = delete;
    aperture& operator=(const aperture&) = delete;

    // I file aperti da ultimo (non le cartelle), con il percorso intero.
    std::set<std::filesystem::path> aperti() {
        std::set<std::filesystem::path> file;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (!(e->mask & IN_ISDIR) && e->len > 0) file.insert(cartelle_[e->wd] / e->name);
                p += sizeof(inotify_event) + e->len;
            }
        return file;
    }

private:
    void osserva(const std::filesystem::path& cartella) {
        const int wd = ::inotify_add_watch(fd_, cartella.c_str(), IN_OPEN);
        if (wd >= 0) cartelle_[wd] = cartella;
    }
    int fd_;
    std::map<int, std::filesystem::path> cartelle_;
};

// Porta la modifica di tutti i file sotto la radice a un'ora fa.
inline void invecchia(const std::filesystem::path& radice) {
    const auto un_ora_fa = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& voce : std::filesystem::recursive_directory_iterator(radice))
        if (voce.is_regular_file() && !voce.is_symlink()) std::filesystem::last_write_time(voce.path(), un_ora_fa);
}

}  // namespace globoscatti::prova
