// La lettura della data EXIF su testi qualsiasi: una data accettata ha campi
// nei limiti e di un giorno vero, si rilegge uguale, e _estrai_data dà la data
// oppure il testo invariato.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "esame/metadati.hpp"
#include "comune.hpp"

using namespace globoscatti::foto;
using namespace globoscatti::esame;
using globoscatti::fuzz::fallisci;

namespace {

// Un giorno vero del calendario secondo <chrono>, che lo porta in giorni
// dall'epoca e ritorno: un conto indipendente da quello dei metadati. I campi
// arrivano già nei limiti di anno, mese e giorno del mese più lungo.
bool giorno_vero(int anno, int mese, int giorno) {
    using namespace std::chrono;
    const year_month_day data{year{anno}, month{static_cast<unsigned>(mese)}, day{static_cast<unsigned>(giorno)}};
    return data.ok() && year_month_day{sys_days{data}} == data;
}

std::string in_testo_exif(const data_ora& d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d:%02d:%02d %02d:%02d:%02d", d.anno, d.mese, d.giorno, d.ora,
                  d.minuto, d.secondo);
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const std::string testo(reinterpret_cast<const char*>(dati), dimensione);
    const auto d = _leggi_data_ora(testo);
    if (d) {
        if (d->anno < 1 || d->anno > 9999 || d->mese < 1 || d->mese > 12 || d->giorno < 1 || d->giorno > 31 ||
            !giorno_vero(d->anno, d->mese, d->giorno) || d->ora < 0 || d->ora > 23 || d->minuto < 0 ||
            d->minuto > 59 || d->secondo < 0 || d->secondo > 59)
            fallisci("data accettata fuori dai limiti", testo);
        if (_leggi_data_ora(in_testo_exif(*d)) != d) fallisci("la data riscritta non si rilegge uguale", testo);
        if (_testo_data(*d).size() != 16) fallisci("testo della data non di 16 caratteri", testo);
    }

    mappa_exif exif;
    exif["DateTimeOriginal"] = valore_tag{testo};
    const data_foto f = _estrai_data(exif);
    if (testo.empty()) {
        if (f.data || f.data_dt) fallisci("data da un testo vuoto");
    } else if (d) {
        if (f.data_dt != d || f.data != _testo_data(*d)) fallisci("_estrai_data diversa dalla lettura", testo);
    } else if (f.data_dt || f.data != testo) {
        fallisci("testo illeggibile non restituito invariato", testo);
    }
    return 0;
}
