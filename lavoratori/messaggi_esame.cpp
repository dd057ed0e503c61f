/*
 * Turns messages and exam results into bytes and back, with one layout for both ends of the
 * channel. Bytes collected by the reader are cut into messages by prossimo, which yields nothing
 * until a whole frame has arrived; memory amounts and results are then decoded from the body.
 * Writing goes through the metti_ functions and reading through lettura, which consumes its view
 * from the front, so reads must repeat the order and widths of the writes. Malformed input ends in
 * non_valido, which throws.
 */
#include "lavoratori/messaggi_esame.hpp"

#include <cstring>
#include <stdexcept>

namespace globoscatti::lavoratori {

namespace {

[[noreturn]] void non_valido(const char* cosa) { throw std::runtime_error(std::string("messaggio non valido: ") + cosa); }

void metti_intero(std::string& uscita, std::uint64_t valore, int byte) {
    // Shifts instead of a memory copy make the order little endian on any machine: 300 in four
    // bytes becomes 2C 01 00 00. Bits beyond the requested width are dropped.
    for (int i = 0; i < byte; ++i) uscita += static_cast<char>((valore >> (8 * i)) & 0xFF);
}

void metti_testo(std::string& uscita, std::string_view testo) {
    metti_intero(uscita, testo.size(), 4);
    uscita += testo;
}

void metti_reale(std::string& uscita, double valore) {
    // The bit pattern travels, not a decimal text, so the value comes back without rounding.
    std::uint64_t bit = 0;
    std::memcpy(&bit, &valore, sizeof bit);
    metti_intero(uscita, bit, 8);
}

// Legge un corpo dall'inizio, controllando che ogni campo ci sia per intero.
struct lettura {
    // A view, not a copy: the body must outlive the reader.
    std::string_view resto;

    std::uint64_t intero(int byte) {
        if (resto.size() < static_cast<std::size_t>(byte)) non_valido("corpo troncato");
        std::uint64_t valore = 0;
        // Without the unsigned char step, a byte above 7F would be sign-extended where char is
        // signed and fill the higher bits with ones.
        for (int i = 0; i < byte; ++i) valore |= std::uint64_t(static_cast<unsigned char>(resto[i])) << (8 * i);
        resto.remove_prefix(static_cast<std::size_t>(byte));
        return valore;
    }
    std::string testo() {
        const std::uint64_t lunghezza = intero(4);
        if (resto.size() < lunghezza) non_valido("testo troncato");
        std::string t(resto.substr(0, lunghezza));
        resto.remove_prefix(lunghezza);
        return t;
    }
    double reale() {
        const std::uint64_t bit = intero(8);
        double valore = 0;
        std::memcpy(&valore, &bit, sizeof valore);
        return valore;
    }
    // Narrowing to 32 bits first restores the sign: -1 travels as FF FF FF FF and comes back as
    // -1.
    int campo() { return static_cast<int>(static_cast<std::int32_t>(intero(4))); }
};

// I campi presenti di un esito, in un byte.
enum : unsigned { CON_ERRORE = 1, CON_POSIZIONE = 2, CON_DATA_DT = 4, CON_DATA = 8, CON_GUASTO = 16 };

}  // namespace

std::string cornice(tipo_messaggio tipo, std::string_view corpo) {
    std::string uscita;
    uscita.reserve(5 + corpo.size());
    // The length counts the type byte but not itself: a three-byte body gives length 4 and a frame
    // of 8 bytes.
    metti_intero(uscita, corpo.size() + 1, 4);
    uscita += static_cast<char>(tipo);
    uscita += corpo;
    return uscita;
}

std::optional<messaggio> lettore_messaggi::prossimo() {
    const std::size_t disponibili = ricevuti_.size() - inizio_;
    if (disponibili < 4) return std::nullopt;
    lettura testa{std::string_view(ricevuti_).substr(inizio_, 4)};
    const std::uint64_t lunghezza = testa.intero(4);
    // Checked before waiting for the body, so a bad length throws at once instead of letting the
    // buffer grow. Zero is refused because the type byte is counted too, which also explains the +
    // 1.
    if (lunghezza == 0 || lunghezza > MASSIMO_CORPO + 1) non_valido("lunghezza fuori misura");
    // inizio_ has not moved yet, so the next call reads the same length again once more bytes are
    // there.
    if (disponibili - 4 < lunghezza) return std::nullopt;
    const char tipo = ricevuti_[inizio_ + 4];
    switch (static_cast<tipo_messaggio>(tipo)) {
        case tipo_messaggio::esame:
        case tipo_messaggio::concessione:
        case tipo_messaggio::richiesta_memoria:
        case tipo_messaggio::memoria_resa:
        case tipo_messaggio::esito:
            break;
        default:
            non_valido("tipo sconosciuto");
    }
    messaggio m{static_cast<tipo_messaggio>(tipo), ricevuti_.substr(inizio_ + 5, lunghezza - 1)};
    inizio_ += 4 + lunghezza;
    // I byte già letti si tolgono quando sono la metà del buffer: nessuna copia
    // a ogni messaggio, nessuna crescita senza fine.
    if (inizio_ == ricevuti_.size()) {
        ricevuti_.clear();
        inizio_ = 0;
    } else if (inizio_ > ricevuti_.size() / 2) {
        // The unread tail that moves is shorter than what is dropped: with inizio_ at 60 of 100
        // bytes, 40 move.
        ricevuti_.erase(0, inizio_);
        inizio_ = 0;
    }
    return m;
}

std::string codifica_byte(std::uint64_t byte) {
    std::string uscita;
    metti_intero(uscita, byte, 8);
    return uscita;
}

std::uint64_t decodifica_byte(std::string_view corpo) {
    if (corpo.size() != 8) non_valido("quantità di memoria");
    return lettura{corpo}.intero(8);
}

std::string codifica_esito(const esame::esito_esame& esito) {
    unsigned campi = 0;
    if (esito.errore) campi |= CON_ERRORE;
    if (esito.posizione) campi |= CON_POSIZIONE;
    if (esito.data.data_dt) campi |= CON_DATA_DT;
    if (esito.data.data) campi |= CON_DATA;
    if (esito.guasto_sistema != 0) campi |= CON_GUASTO;
    // The flags come first because they tell the decoder which fields follow; the order below must
    // stay the same as in decodifica_esito.
    std::string uscita(1, static_cast<char>(campi));
    if (esito.errore) metti_testo(uscita, *esito.errore);
    if (esito.guasto_sistema != 0) metti_intero(uscita, static_cast<std::uint32_t>(esito.guasto_sistema), 4);
    if (esito.posizione) {
        metti_reale(uscita, esito.posizione->first);
        metti_reale(uscita, esito.posizione->second);
    }
    if (const auto& d = esito.data.data_dt)
        for (const int campo : {d->anno, d->mese, d->giorno, d->ora, d->minuto, d->secondo})
            metti_intero(uscita, static_cast<std::uint32_t>(campo), 4);
    if (esito.data.data) metti_testo(uscita, *esito.data.data);
    // No flag for the thumbnail: an empty one is written as a length of zero.
    metti_testo(uscita, esito.miniatura);
    return uscita;
}

esame::esito_esame decodifica_esito(std::string_view corpo) {
    lettura l{corpo};
    const std::uint64_t campi = l.intero(1);
    // The five flags add up to 31; a higher bit would announce a field whose place and length are
    // unknown here.
    if (campi > (CON_ERRORE | CON_POSIZIONE | CON_DATA_DT | CON_DATA | CON_GUASTO)) non_valido("campi dell'esito");
    esame::esito_esame esito;
    if (campi & CON_ERRORE) esito.errore = l.testo();
    if (campi & CON_GUASTO) {
        esito.guasto_sistema = l.campo();
        if (!esito.errore || esito.guasto_sistema == 0) non_valido("guasto senza errore");
    }
    if (campi & CON_POSIZIONE) {
        const double lat = l.reale();
        esito.posizione = {{lat, l.reale()}};
    }
    if (campi & CON_DATA_DT) {
        foto::data_ora d;
        for (int* campo : {&d.anno, &d.mese, &d.giorno, &d.ora, &d.minuto, &d.secondo}) *campo = l.campo();
        esito.data.data_dt = d;
    }
    if (campi & CON_DATA) esito.data.data = l.testo();
    esito.miniatura = l.testo();
    if (!l.resto.empty()) non_valido("byte in più dopo l'esito");
    return esito;
}

}  // namespace globoscatti::lavoratori
