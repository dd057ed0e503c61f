// La decodifica ridotta nostra dei JPEG più comuni: sequenziali, Huffman,
// 8 bit, in una sola scansione, a scala 1/8 o 2/8. A quelle scale di ogni
// blocco servono solo la media (1×1) o le medie dei suoi quarti (2×2), che
// vengono da pochi coefficienti; i codici di Huffman si leggono con tavole che
// danno fino a due codici, con le loro corse e i loro valori, in un colpo
// solo. Ciò che non è comune (un'altra scala, un campionamento insolito,
// tavole che libjpeg rifiuterebbe, dati su cui avviserebbe) si rifiuta, e
// decodifica libjpeg come prima.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "riduzione_lanczos.hpp"

namespace globoscatti::esame {

// I componenti decodificati, ciascuno nel suo piano a scala ridotta, e quanto
// ciascuno si allarga per arrivare ai pixel dell'immagine ridotta.
struct piani_jpeg {
    // Un blocco dà nel piano 1×1 campioni a scala 1/8, 2×2 a scala 2/8.
    struct piano {
        std::vector<std::uint8_t> campioni;
        int passo = 0;             // byte per riga del piano: blocchi × scala
        int larghezza = 0;         // campioni validi per riga
        int altezza = 0;           // righe valide
        int allarga_x = 1;         // 1 o 2
        int allarga_y = 1;         // 1 o 2
    };
    int componenti = 0;
    int larghezza = 0;  // dell'immagine ridotta, come la dà libjpeg
    int altezza = 0;
    piano piani[3];
};

// Vero se il JPEG di cui libjpeg ha letto l'intestazione in `d` (fino
// all'inizio dei dati compressi) si decodifica qui a scala/8; prepara i piani,
// e le tavole del thread per la decodifica che segue.
bool _prepara_sequenziale(const jpeg_decompress_struct& d, int scala, piani_jpeg& p);

// Decodifica nei piani i dati compressi, da subito dopo l'intestazione fino
// alla fine del file, con le tavole dell'ultima _prepara_sequenziale del thread. Falso, con i piani da buttare, se i dati non sono quelli
// di un file integro che finisce con EOI: lì libjpeg avviserebbe o fallirebbe.
// Non alloca nulla e non lascia nulla da distruggere: si può interrompere con
// un salto.
bool _decodifica_sequenziale(const std::uint8_t* dati, std::size_t n, piani_jpeg& p);

// Porta ogni riga dell'immagine ridotta in RGB (più un byte di riempimento) e
// la passa, dall'alto, alla riduzione.
void _riduci_piani(const piani_jpeg& p, std::vector<std::uint8_t>& riga, riduzione_lanczos& riduzione);

}  // namespace globoscatti::esame
