// Esegue un bersaglio di fuzzing, senza libFuzzer, su ogni file delle cartelle
// (o sui file) dati come argomenti: così il corpus salvato gira come un test
// qualunque, anche nella compilazione con i sanitizer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> file;
    for (int i = 1; i < argc; ++i) {
        const fs::path p = argv[i];
        if (fs::is_directory(p)) {
            for (const auto& voce : fs::directory_iterator(p))
                if (voce.is_regular_file()) file.push_back(voce.path());
        } else {
            file.push_back(p);
        }
    }
    std::sort(file.begin(), file.end());
    if (file.empty()) {
        std::fprintf(stderr, "nessun file da eseguire\n");
        return 1;
    }
    for (const auto& p : file) {
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "non si apre: %s\n", p.c_str());
            return 1;
        }
        const std::vector<std::uint8_t> dati{std::istreambuf_iterator<char>(in), {}};
        LLVMFuzzerTestOneInput(dati.data(), dati.size());
    }
    std::printf("%zu file eseguiti\n", file.size());
    return 0;
}
