#include "esame/metadati.hpp"
#include "esame/miniature.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include <exiv2/exiv2.hpp>

#include "testo/ascii.hpp"

namespace globoscatti::esame {
namespace {

// Exiv2 scrive i suoi avvisi su stderr: li spegniamo una volta per tutte. La
// preparazione del parser XMP rende Exiv2 utilizzabile da più thread; BMFF
// serve per i metadati delle foto HEIC/HEIF.
void prepara_exiv2() {
    static const bool pronto = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
        return true;
    }();
    (void)pronto;
}

template <typename T>
const T* come(const Exiv2::Value& v) {
    return dynamic_cast<const T*>(&v);
}

std::vector<std::uint8_t> byte_grezzi(const Exiv2::Value& v) {
    std::vector<std::uint8_t> byte(static_cast<std::size_t>(v.size()));
    if (!byte.empty()) v.copy(byte.data(), Exiv2::littleEndian);
    return byte;
}

template <typename R>
std::vector<razionale> razionali(const std::vector<R>& valori) {
    std::vector<razionale> r;
    r.reserve(valori.size());
    for (const auto& [n, d] : valori) r.push_back({n, d});
    return r;
}

// Il valore con il suo tipo; Exiv2 garantisce che la classe concreta corrisponda
// al tipo dichiarato, altrimenti restano i byte grezzi.
valore_tag converti(const Exiv2::Value& v) {
    const long n = v.count();
    auto interi = [&](auto tipo) {
        std::vector<std::int64_t> r;
        r.reserve(static_cast<std::size_t>(n));
        for (long i = 0; i < n; ++i) r.push_back(static_cast<decltype(tipo)>(v.toLong(i)));
        return r;
    };
    switch (v.typeId()) {
        case Exiv2::asciiString:
            if (auto* s = come<Exiv2::StringValueBase>(v)) {
                const std::string& t = s->value_;
                return t.substr(0, t.find('\0'));
            }
            break;
        case Exiv2::unsignedByte:
        case Exiv2::unsignedShort:
        case Exiv2::unsignedLong:
        case Exiv2::tiffIfd:
            return interi(std::uint32_t{});
        case Exiv2::signedByte:
        case Exiv2::signedShort:
        case Exiv2::signedLong:
            return interi(std::int32_t{});
        case Exiv2::unsignedRational:
            if (auto* r = come<Exiv2::URationalValue>(v)) return razionali(r->value_);
            break;
        case Exiv2::signedRational:
            if (auto* r = come<Exiv2::RationalValue>(v)) return razionali(r->value_);
            break;
        case Exiv2::tiffFloat:
            if (auto* f = come<Exiv2::FloatValue>(v))
                return std::vector<double>(f->value_.begin(), f->value_.end());
            break;
        case Exiv2::tiffDouble:
            if (auto* d = come<Exiv2::DoubleValue>(v)) return d->value_;
            break;
        default:
            break;
    }
    return byte_grezzi(v);
}

// Il blocco EXIF come lo danno libvips e i segmenti APP1 dei JPEG, con o
// senza "Exif\0\0" davanti all'intestazione TIFF.
Exiv2::ExifData decodifica_blocco(const void* blocco, std::size_t lunghezza) {
    const auto* dati = static_cast<const Exiv2::byte*>(blocco);
    if (lunghezza >= 6 && std::memcmp(dati, "Exif\0\0", 6) == 0) {
        dati += 6;
        lunghezza -= 6;
    }
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, dati, static_cast<std::uint32_t>(lunghezza));
    return exif;
}

Exiv2::ExifData leggi_blocco(const vips::VImage& foto, const file_foto& file) {
    if (foto.get_typeof("exif-data") != 0) {
        std::size_t lunghezza = 0;
        const void* dati = foto.get_blob("exif-data", &lunghezza);
        return decodifica_blocco(dati, lunghezza);
    }
    // PNG e TIFF: Exiv2 legge il file dalla memoria, copiato dal descrittore già
    // aperto e controllato. Per nome aprirebbe anche una FIFO messa al posto
    // della foto dopo il controllo, e resterebbe fermo per sempre.
    const std::string contenuto = file.contenuto(MASSIMO_BYTE_IMMAGINE);
    auto immagine = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(contenuto.data()),
                                              static_cast<long>(contenuto.size()));
    immagine->readMetadata();
    return immagine->exifData();
}

double in_reale(const razionale& r) {
    if (r.denominatore != 0)
        return static_cast<double>(r.numeratore) / static_cast<double>(r.denominatore);
    if (r.numeratore > 0) return std::numeric_limits<double>::infinity();
    if (r.numeratore < 0) return -std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::quiet_NaN();
}

// Vuoto: testo senza caratteri, sequenza senza valori, oppure un unico numero zero.
bool vuoto(const valore_tag& v) {
    return std::visit(
        [](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::vector<razionale>>)
                return x.empty() || (x.size() == 1 && x[0].numeratore == 0 && x[0].denominatore != 0);
            else if constexpr (std::is_same_v<T, std::vector<std::int64_t>> ||
                               std::is_same_v<T, std::vector<double>>)
                return x.empty() || (x.size() == 1 && x[0] == 0);
            else
                return x.empty();
        },
        v);
}

// Il valore come testo: i testi e i byte così come sono, i numeri separati da spazi.
std::string come_testo(const valore_tag& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return x;
            } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
                return std::string(x.begin(), x.end());
            } else {
                std::string t;
                for (const auto& e : x) {
                    if (!t.empty()) t += ' ';
                    if constexpr (std::is_same_v<T, std::vector<razionale>>)
                        t += std::to_string(e.numeratore) + "/" + std::to_string(e.denominatore);
                    else
                        t += std::to_string(e);
                }
                return t;
            }
        },
        v);
}

const valore_tag* voce(const mappa_gps& m, const char* chiave) {
    auto it = m.find(chiave);
    return it == m.end() ? nullptr : &it->second;
}

const valore_tag* voce(const mappa_exif& m, const char* chiave) {
    auto it = m.find(chiave);
    return it == m.end() ? nullptr : std::get_if<valore_tag>(&it->second);
}

// Prima lettera del riferimento, in maiuscolo; 0 se non è un testo o è vuoto.
char iniziale(const valore_tag& ref) {
    const std::string t = come_testo(ref);
    if (t.empty()) return 0;
    return testo::maiuscola_ascii(t[0]);
}

// Lettore dei campi numerici di una data: da cifra_min a cifra_max cifre ASCII.
struct lettore {
    const std::string& t;
    std::size_t pos = 0;

    bool numero(int cifre_min, int cifre_max, int& valore) {
        int lette = 0;
        valore = 0;
        while (lette < cifre_max && pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            valore = valore * 10 + (t[pos] - '0');
            ++pos;
            ++lette;
        }
        return lette >= cifre_min;
    }
    bool carattere(char c) {
        if (pos >= t.size() || t[pos] != c) return false;
        ++pos;
        return true;
    }
    bool spazi() {
        const std::size_t inizio = pos;
        while (pos < t.size() && (t[pos] == ' ' || (t[pos] >= '\t' && t[pos] <= '\r'))) ++pos;
        return pos > inizio;
    }
};

// Il nome di una voce della directory principale o della sotto-directory Exif.
// I numeri dei tag EXIF sono unici fra le due directory, ma Exiv2 ha una tabella
// dei nomi per ciascuna: un tag fuori posto (DateTime nella Exif,
// DateTimeDigitized nella principale) prende il nome dall'altra tabella.
// Senza nome in nessuna delle due resta il numero.
std::string nome_tag(const Exiv2::Exifdatum& d, const char* altro_gruppo) {
    std::string nome = d.tagName();
    if (nome.rfind("0x", 0) != 0) return nome;
    std::string altro = Exiv2::ExifKey(d.tag(), altro_gruppo).tagName();
    return altro.rfind("0x", 0) == 0 ? nome : altro;
}

bool bisestile(int anno) { return (anno % 4 == 0 && anno % 100 != 0) || anno % 400 == 0; }

int giorni_del_mese(int anno, int mese) {
    static constexpr int giorni[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return mese == 2 && bisestile(anno) ? 29 : giorni[mese - 1];
}

// La mappa dei tag letti da Exiv2.
mappa_exif mappa_dei_tag(const Exiv2::ExifData& dati) {
    mappa_exif exif;
    for (const auto& d : dati)
        if (d.groupName() == "Image") exif[nome_tag(d, "Photo")] = converti(d.value());
    if (exif.empty()) return {};
    for (const auto& d : dati)
        if (d.groupName() == "Photo") exif.try_emplace(nome_tag(d, "Image"), converti(d.value()));
    mappa_gps gps;
    for (const auto& d : dati)
        if (d.groupName() == "GPSInfo") gps[d.tagName()] = converti(d.value());
    if (!gps.empty()) exif[CHIAVE_GPS] = std::move(gps);
    return exif;
}

}  // namespace

mappa_exif _leggi_exif(const vips::VImage& foto, const file_foto& file) {
    prepara_exiv2();
    Exiv2::ExifData dati;
    try {
        dati = leggi_blocco(foto, file);
    } catch (const std::exception&) {
        // Formato sconosciuto a Exiv2 o blocco EXIF illeggibile: nessun metadato.
        return {};
    }
    return mappa_dei_tag(dati);
}

exif_jpeg _leggi_exif_jpeg(std::string_view blocco) {
    exif_jpeg letto;
    if (blocco.empty()) return letto;
    prepara_exiv2();
    Exiv2::ExifData dati;
    try {
        dati = decodifica_blocco(blocco.data(), blocco.size());
    } catch (const std::exception&) {
        return letto;
    }
    letto.mappa = mappa_dei_tag(dati);
    // Come libvips: il primo valore della directory principale come numero,
    // di qualunque tipo; fuori da 1-8 conta come 1.
    const auto voce = dati.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (voce != dati.end() && voce->count() > 0) {
        // Exiv2 darebbe il codice del primo carattere di un testo: si legge il
        // numero scritto.
        const long valore = voce->typeId() == Exiv2::asciiString ? std::atol(voce->toString().c_str())
                                                                  : voce->toLong(0);
        if (valore >= 1 && valore <= 8) letto.orientamento = static_cast<int>(valore);
    }
    return letto;
}

double _dms_a_decimale(const valore_tag& valore) {
    std::vector<double> v;
    if (auto* r = std::get_if<std::vector<razionale>>(&valore)) {
        for (const auto& x : *r) v.push_back(in_reale(x));
    } else if (auto* i = std::get_if<std::vector<std::int64_t>>(&valore)) {
        v.assign(i->begin(), i->end());
    } else if (auto* d = std::get_if<std::vector<double>>(&valore)) {
        v = *d;
    } else {
        throw std::invalid_argument("coordinata GPS non numerica");
    }
    if (v.size() != 3)
        throw std::invalid_argument("coordinata GPS di " + std::to_string(v.size()) +
                                    " valori invece di 3");
    return v[0] + v[1] / 60.0 + v[2] / 3600.0;
}

std::optional<std::pair<double, double>> _estrai_lat_lon(const mappa_exif& exif) {
    auto it = exif.find(CHIAVE_GPS);
    if (it == exif.end()) return std::nullopt;
    const auto* gps = std::get_if<mappa_gps>(&it->second);
    if (!gps || gps->empty()) return std::nullopt;
    const valore_tag* lat = voce(*gps, "GPSLatitude");
    const valore_tag* lat_ref = voce(*gps, "GPSLatitudeRef");
    const valore_tag* lon = voce(*gps, "GPSLongitude");
    const valore_tag* lon_ref = voce(*gps, "GPSLongitudeRef");
    for (const valore_tag* v : {lat, lat_ref, lon, lon_ref})
        if (!v || vuoto(*v)) return std::nullopt;
    double la = 0.0, lo = 0.0;
    try {
        la = _dms_a_decimale(*lat);
        lo = _dms_a_decimale(*lon);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    if (iniziale(*lat_ref) == 'S') la = -la;
    if (iniziale(*lon_ref) == 'W') lo = -lo;
    // Oltre ±90° o ±180° (o infinita, o NaN) la posizione non è un luogo: la
    // foto conta come senza posizione.
    if (!(std::abs(la) <= 90.0 && std::abs(lo) <= 180.0)) return std::nullopt;
    return std::pair{la, lo};
}

data_foto _estrai_data(const mappa_exif& exif) {
    for (const char* chiave : {"DateTimeOriginal", "DateTime", "DateTimeDigitized"}) {
        const valore_tag* v = voce(exif, chiave);
        if (!v || vuoto(*v)) continue;
        std::string testo = come_testo(*v);
        if (auto dt = _leggi_data_ora(testo)) return {dt, _testo_data(*dt)};
        return {std::nullopt, std::move(testo)};
    }
    return {};
}

std::optional<foto::data_ora> _leggi_data_ora(const std::string& testo) {
    lettore l{testo};
    foto::data_ora d;
    bool giorno_ok = false;
    if (!l.numero(4, 4, d.anno) || !l.carattere(':') || !l.numero(1, 2, d.mese) ||
        !l.carattere(':'))
        return std::nullopt;
    if (l.carattere(' '))
        giorno_ok = l.numero(1, 1, d.giorno);
    else
        giorno_ok = l.numero(1, 2, d.giorno);
    if (!giorno_ok || !l.spazi() || !l.numero(1, 2, d.ora) || !l.carattere(':') ||
        !l.numero(1, 2, d.minuto) || !l.carattere(':') || !l.numero(1, 2, d.secondo) ||
        l.pos != testo.size())
        return std::nullopt;
    if (d.anno < 1 || d.mese < 1 || d.mese > 12 || d.giorno < 1 ||
        d.giorno > giorni_del_mese(d.anno, d.mese) || d.ora > 23 || d.minuto > 59 ||
        d.secondo > 59)
        return std::nullopt;
    return d;
}

std::string _testo_data(const foto::data_ora& d) {
    char ora[16];
    std::snprintf(ora, sizeof ora, " %02d:%02d", d.ora, d.minuto);
    return foto::data_gg_mm_aaaa(d) + ora;
}

}  // namespace globoscatti::esame
