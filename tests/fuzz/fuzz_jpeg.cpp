// Il nostro lettore dei JPEG sequenziali su byte qualsiasi, a 1/8 e a 2/8:
// nessun crash, nessuna lettura fuori dai dati; se accetta, i piani bastano a
// ogni riga dell'immagine ridotta.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "jpeg_sequenziale.hpp"
#include "riduzione_lanczos.hpp"

using namespace globoscatti::esame;

namespace {

struct errori {
    jpeg_error_mgr base;
    std::jmp_buf salto;
};

[[noreturn]] void esci(j_common_ptr c) { std::longjmp(reinterpret_cast<errori*>(c->err)->salto, 1); }
void taci(j_common_ptr, int) {}

// Le immagini più grandi non dicono nulla di più sul lettore e rallentano.
constexpr long long PIXEL_MASSIMI = 4096LL * 4096;

// Sulla pila solo cose senza distruttore: un errore di libjpeg torna qui con un salto.
void prova(const std::uint8_t* dati, std::size_t dimensione, int scala, piani_jpeg& piani) {
    jpeg_decompress_struct d;
    errori e;
    d.err = jpeg_std_error(&e.base);
    e.base.error_exit = esci;
    e.base.emit_message = taci;
    if (setjmp(e.salto)) {
        jpeg_destroy_decompress(&d);
        return;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, dati, static_cast<unsigned long>(dimensione));
    const bool letta = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK &&
                       static_cast<long long>(d.image_width) * d.image_height <= PIXEL_MASSIMI;
    if (letta && _prepara_sequenziale(d, scala, piani) &&
        _decodifica_sequenziale(d.src->next_input_byte, d.src->bytes_in_buffer, piani)) {
        riduzione_lanczos riduzione;
        riduzione.prepara(piani.larghezza, piani.altezza, std::min(piani.larghezza, 8), std::min(piani.altezza, 8));
        std::vector<std::uint8_t> riga;
        _riduci_piani(piani, riga, riduzione);
    }
    jpeg_destroy_decompress(&d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    piani_jpeg piani;
    for (const int scala : {1, 2}) prova(dati, dimensione, scala, piani);
    return 0;
}
