// Un testo compresso in gzip, come il file dei confini: per i test che scrivono
// confini propri, buoni o danneggiati, e che leggono il testo del file vero.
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

// Il testo di un flusso gzip di un membro, o vuoto se zlib lo rifiuta.
inline std::string gunzip(const std::string& compresso) {
    z_stream z{};
    inflateInit2(&z, 16 + MAX_WBITS);
    std::string testo, blocco(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compresso.data()));
    z.avail_in = uInt(compresso.size());
    int esito = Z_OK;
    while (esito == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(blocco.data());
        z.avail_out = uInt(blocco.size());
        esito = inflate(&z, Z_NO_FLUSH);
        testo.append(blocco.data(), blocco.size() - z.avail_out);
    }
    inflateEnd(&z);
    return esito == Z_STREAM_END ? testo : std::string();
}

}  // namespace globoscatti::prova
