// Un testo compresso in gzip, come il file dei confini: per i test che scrivono
// confini propri, buoni o danneggiati.
#pragma once

#include <zlib.h>

#include <string>

namespace globoscatti::prova {

// Un membro gzip; con somma_intestazione l'intestazione porta anche la sua
// somma di controllo (FHCRC), due byte subito dopo i dieci fissi.
inline std::string gzip(const std::string& testo, bool somma_intestazione = false) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    gz_header intestazione{};
    intestazione.hcrc = 1;
    if (somma_intestazione) deflateSetHeader(&z, &intestazione);
    std::string uscita(deflateBound(&z, testo.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(testo.data()));
    z.avail_in = uInt(testo.size());
    z.next_out = reinterpret_cast<Bytef*>(uscita.data());
    z.avail_out = uInt(uscita.size());
    deflate(&z, Z_FINISH);
    uscita.resize(z.total_out);
    deflateEnd(&z);
    return uscita;
}

}  // namespace globoscatti::prova
