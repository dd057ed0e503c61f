// Una cartella temporanea per un test, vuota all'inizio e cancellata alla fine;
// il nome contiene il processo e il test, così i test paralleli non si toccano.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace globoscatti::prova {

struct cartella_prova {
    std::filesystem::path percorso;

    explicit cartella_prova(const std::string& prefisso)
        : percorso(std::filesystem::temp_directory_path() /
                   (prefisso + "_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(percorso);
        std::filesystem::create_directories(percorso);
    }
    ~cartella_prova() {
        std::error_code ec;
        // Le sottocartelle rese illeggibili da un test vanno riaperte per cancellarle.
        for (auto it = std::filesystem::recursive_directory_iterator(percorso, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(percorso, ec);
    }
    cartella_prova(const cartella_prova&) = delete;
    cartella_prova& operator=(const cartella_prova&) = delete;

    std::filesystem::path operator/(const std::string& nome) const { return percorso / nome; }
};

}  // namespace globoscatti::prova
