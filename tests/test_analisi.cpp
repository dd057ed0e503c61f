// Analisi di una cartella: regola dell'estensione, ordine della visita, link,
// cartelle illeggibili, file danneggiati o non regolari, conteggi e record.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "analisi/analisi.hpp"
#include "attesa_prova.hpp"
#include "esame/esame.hpp"
#include "esame/lettura_immagini.hpp"
#include "esaminatori.hpp"
#include "foto/deposito_anteprime.hpp"
#include "cartella_prova.hpp"
#include "esami_prova.hpp"
#include "foto_sintetiche.hpp"
#include "confini.hpp"
#include "gzip_prova.hpp"
#include "jpeg_ritoccati.hpp"
#include "utente_comune_prova.hpp"

using namespace globoscatti::foto;
using namespace globoscatti::esame;
using namespace globoscatti::analisi;
using globoscatti::lavoratori::_scegli_conta_uccisi_per_memoria;
using globoscatti::lavoratori::_scegli_limite_silenzio;
using globoscatti::lavoratori::programma_esami;
using globoscatti::prova::cartella_prova;
using globoscatti::strumenti::opzioni_foto;
using globoscatti::strumenti::scrivi_foto;
namespace fs = std::filesystem;

namespace {

void scrivi_testo(const fs::path& p, const std::string& testo) {
    std::ofstream(p, std::ios::binary) << testo;
}

opzioni_foto con_gps(double lat, double lon, std::optional<std::string> data = {}) {
    opzioni_foto o;
    o.gps = {{lat, lon}};
    o.data_originale = std::move(data);
    return o;
}

TEST(Analisi, RegolaDellEstensione) {
    globoscatti::esame::prepara_lettura_immagini();
    struct caso {
        const char* nome;
        bool candidato;
    };
    const caso casi[] = {
        {"IMG_0001.JPG", true}, {"a.b.Jpeg", true}, {"x.png", true},   {"x.TIF", true},
        {"x.tiff", true},       {"x.webp", true},   {".x.jpg", true},  {"a..jpg", true},
        {".jpg", false},        {"..jpg", false},   {"foto.jpg.txt", false},
        {"foto.", false},       {"foto", false},    {"foto.gif", false}, {"jpg", false},
        {"x.heic", globoscatti::esame::heic_supportato()},                 {"x.HEIF", globoscatti::esame::heic_supportato()},
    };
    for (const auto& c : casi) EXPECT_EQ(_e_candidato(c.nome), c.candidato) << c.nome;
}

// I nomi di una cartella nell'ordine in cui il sistema li elenca.
std::vector<std::string> elenco(const fs::path& cartella) {
    std::vector<std::string> nomi;
    DIR* d = ::opendir(cartella.c_str());
    if (!d) return nomi;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") nomi.push_back(n);
    }
    ::closedir(d);
    return nomi;
}

// Ordine atteso: i file della cartella come li elenca il sistema, poi ogni
// sottocartella (non i link) per intero, nello stesso ordine.
void ordine_atteso(const fs::path& cartella, std::vector<fs::path>& out) {
    std::vector<fs::path> sotto;
    for (const std::string& n : elenco(cartella)) {
        const fs::path p = cartella / n;
        struct stat s {};
        ::lstat(p.c_str(), &s);
        if (S_ISDIR(s.st_mode)) {
            sotto.push_back(p);
        } else if (S_ISLNK(s.st_mode)) {
            struct stat t {};
            if (::stat(p.c_str(), &t) == 0 && S_ISDIR(t.st_mode)) continue;
            if (_e_candidato(n)) out.push_back(p);
        } else if (_e_candidato(n)) {
            out.push_back(p);
        }
    }
    for (const auto& s : sotto) ordine_atteso(s, out);
}

TEST(Analisi, VisitaInProfonditaNellOrdineDellElenco) {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c("globoscatti_visita");
    cartella_prova fuori("globoscatti_visita_fuori");
    scrivi_testo(fuori / "esterna.jpg", "");
    // Molti nomi, creati in un ordine che non è quello alfabetico.
    for (const char* sotto : {"m", "b", "z", "b/k", "b/a"}) fs::create_directories(c / sotto);
    for (const char* f : {"q.jpg", "a.JPG", "m.png", "note.txt", "z/1.jpg", "z/0.jpg", "b/x.jpg",
                          "b/k/y.jpg", "b/a/w.jpg", "m/.nascosta.jpg", "m/r.tiff"})
        scrivi_testo(c / f, "");
    fs::create_directories(c / ".nascosta");
    scrivi_testo(c / ".nascosta/h.jpg", "");
    fs::create_directory_symlink(c / "b", c / "link_dentro");
    fs::create_directory_symlink(fuori.percorso, c / "z/link_fuori.jpg");
    fs::create_symlink(c / "q.jpg", c / "m/link_file.jpg");
    fs::create_symlink(c / "manca.jpg", c / "rotto.jpg");
    fs::create_symlink(c / "anello2.jpg", c / "anello1.jpg");
    fs::create_symlink(c / "anello1.jpg", c / "anello2.jpg");

    std::vector<fs::path> atteso;
    ordine_atteso(c.percorso, atteso);
    const auto trovati = _file_da_esaminare(c.percorso);
    EXPECT_EQ(trovati, atteso);
    EXPECT_EQ(trovati.size(), 15u);
    // I file propri prima di quelli delle sottocartelle.
    ASSERT_FALSE(trovati.empty());
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(trovati[i].parent_path(), c.percorso) << trovati[i];
    for (const auto& p : trovati) EXPECT_EQ(p.string().find("link_dentro"), std::string::npos);
    for (const auto& p : trovati) EXPECT_NE(p.filename(), "esterna.jpg");
    // Un percorso relativo dà percorsi relativi.
    const fs::path prima = fs::current_path();
    fs::current_path(c.percorso.parent_path());
    const auto relativi = _file_da_esaminare(c.percorso.filename());
    fs::current_path(prima);
    ASSERT_EQ(relativi.size(), trovati.size());
    EXPECT_TRUE(relativi[0].is_relative());
    EXPECT_EQ(c.percorso.parent_path() / relativi[0], trovati[0]);

    // I link rotti o ad anello restano candidati e finiscono tra gli errori.
    const risultato_analisi r = analizza_cartella(c.percorso);
    EXPECT_EQ(r.totale_foto, 15);
    EXPECT_EQ(r.errori.size(), 15u);
}

// Ogni candidato ha il percorso della visita, con la cartella scritta come la
// si è data: anche con separatori in coda o doppi, "." e "..". Si confrontano i
// testi, perché fra percorsi "a//b" e "a/b" sono uguali.
TEST(Analisi, CandidatiConLaCartellaComeScritta) {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c("globoscatti_cartella_scritta");
    for (const char* f : {"a.jpg", "s/b.jpg", "s/t/c.jpg", "s/t/d.png", "u/e.jpg"}) {
        fs::create_directories((c / f).parent_path());
        scrivi_testo(c / f, "");
    }
    const std::string base = c.percorso.string();
    const std::string scritte[] = {base, base + "/", base + "//", base + "/./",
                                   base + "/../" + c.percorso.filename().string(), base + "/s/..", base + "/s//t"};
    for (const std::string& scritta : scritte) {
        std::vector<fs::path> atteso;
        ordine_atteso(scritta, atteso);
        std::vector<std::string> attesi, trovati;
        for (const fs::path& p : atteso) attesi.push_back(p.native());
        for (const fs::path& p : _file_da_esaminare(scritta)) trovati.push_back(p.native());
        EXPECT_EQ(trovati, attesi) << scritta;
        EXPECT_FALSE(trovati.empty()) << scritta;
    }
}

// Il numero di candidati che vede un utente senza privilegi: da root i permessi
// non fermano la lettura, quindi la visita gira in un processo figlio che ha
// lasciato i privilegi (utente e gruppo nobody).
int candidati_senza_privilegi(const fs::path& cartella) {
    if (::geteuid() != 0) return static_cast<int>(_file_da_esaminare(cartella).size());
    const pid_t figlio = ::fork();
    if (figlio == 0) {
        if (::setgid(globoscatti::prova::UTENTE_NOBODY) != 0 || ::setuid(globoscatti::prova::UTENTE_NOBODY) != 0) ::_exit(200);
        ::_exit(static_cast<int>(_file_da_esaminare(cartella).size()));
    }
    int stato = 0;
    ::waitpid(figlio, &stato, 0);
    return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
}

TEST(Analisi, CartellaIllegibileSaltata) {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c("globoscatti_illeggibile", globoscatti::prova::base_per_altri_utenti());
    fs::create_directories(c / "chiusa/sotto");
    fs::create_directories(c / "aperta");
    for (const char* n : {"a.jpg", "chiusa/b.jpg", "chiusa/sotto/c.jpg", "aperta/d.jpg"})
        scrivi_testo(c / n, "");
    EXPECT_EQ(candidati_senza_privilegi(c.percorso), 4);
    fs::permissions(c / "chiusa", fs::perms::none);
    EXPECT_EQ(candidati_senza_privilegi(c.percorso), 2);
    EXPECT_EQ(candidati_senza_privilegi(c / "chiusa"), 0);
}

TEST(Analisi, CartellaVuotaOInesistente) {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c("globoscatti_vuota");
    scrivi_testo(c / "leggimi.txt", "niente foto");
    for (const fs::path& p : {c.percorso, c / "non_esiste", c / "leggimi.txt"}) {
        int chiamate = 0;
        const risultato_analisi r =
            analizza_cartella(p, [&](std::size_t, std::size_t, const std::string&) { ++chiamate; });
        EXPECT_EQ(chiamate, 0);
        EXPECT_EQ(r.totale_foto, 0);
        EXPECT_EQ(r.senza_gps, 0);
        EXPECT_TRUE(r.punti.empty());
        EXPECT_TRUE(r.errori.empty());
        EXPECT_TRUE(r.paesi.empty());
        EXPECT_EQ(r.percentuale_mondo, 0.0);
        EXPECT_TRUE(r.viaggi.empty());
        EXPECT_EQ(r.km_totali, 0);
    }
}

// Una cartella con un file per ciascun esito; la visita è di un solo livello,
// quindi l'ordine dei file è quello di _file_da_esaminare. Ogni test gira uno
// alla volta e su più thread.
class EsameDeiFile : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        globoscatti::esame::prepara_lettura_immagini();
        scrivi_foto(c / "roma.jpg", con_gps(41.9, 12.5, "2021:01:05 09:07:03"));
        scrivi_foto(c / "zero.jpg", con_gps(0, 0));
        opzioni_foto png = con_gps(48.85, 2.35, "ieri sera");
        png.formato = "png";
        scrivi_foto(c / "png_travestito.jpg", png);
        scrivi_foto(c / "senza_gps.jpg", {});
        scrivi_testo(c / "testo.jpg", "non sono una foto\n");
        scrivi_testo(c / "vuoto.jpeg", "");
        // Troncate a metà dei pixel: l'intestazione e i metadati si leggono.
        opzioni_foto grande = con_gps(35.68, 139.69);
        grande.larghezza = 400;
        grande.altezza = 300;
        grande.simile_a_foto = true;
        scrivi_foto(c / "troncata_gps.jpg", grande);
        grande.gps.reset();
        scrivi_foto(c / "troncata.jpg", grande);
        for (const char* n : {"troncata_gps.jpg", "troncata.jpg"})
            fs::resize_file(c / n, fs::file_size(c / n) / 2);
        ASSERT_EQ(::mkfifo((c / "fifo.jpg").c_str(), 0644), 0);
        scrivi_testo(c / "ignorato.gif", "");
    }

    const punto_foto* record(const risultato_analisi& r, const std::string& nome) {
        for (const auto& p : r.punti)
            if (p.nome == nome) return &p;
        return nullptr;
    }

    bool tra_gli_errori(const risultato_analisi& r, const std::string& nome) {
        for (const auto& [n, messaggio] : r.errori)
            if (n == nome) return true;
        return false;
    }

    cartella_prova c{"globoscatti_esame"};
};

TEST_P(EsameDeiFile, OgniFileHaIlSuoEsito) {
    std::vector<std::string> chiamati;
    const auto chiamante = std::this_thread::get_id();
    const risultato_analisi r = analizza_cartella(
        c.percorso,
        [&](std::size_t i, std::size_t totale, const std::string& nome) {
            EXPECT_EQ(std::this_thread::get_id(), chiamante);
            EXPECT_EQ(i, chiamati.size() + 1);
            EXPECT_EQ(totale, 9u);
            chiamati.push_back(nome);
        },
        GetParam());
    std::vector<std::string> attesi;
    for (const auto& p : _file_da_esaminare(c.percorso)) attesi.push_back(p.filename().string());
    EXPECT_EQ(chiamati, attesi);

    EXPECT_EQ(r.totale_foto, 9);
    EXPECT_EQ(r.totale_foto,
              static_cast<std::int64_t>(r.punti.size() + r.errori.size()) + r.senza_gps);
    EXPECT_EQ(r.punti.size(), 3u);
    EXPECT_EQ(r.senza_gps, 2);  // senza_gps.jpg e troncata.jpg
    for (const char* n : {"testo.jpg", "vuoto.jpeg", "troncata_gps.jpg", "fifo.jpg"})
        EXPECT_TRUE(tra_gli_errori(r, n)) << n;
    for (const auto& [nome, messaggio] : r.errori) EXPECT_FALSE(messaggio.empty()) << nome;

    // I record seguono l'ordine dell'esame.
    std::vector<std::string> ordine_record, ordine_atteso;
    for (const auto& p : r.punti) ordine_record.push_back(p.nome);
    for (const auto& n : attesi)
        if (n == "roma.jpg" || n == "zero.jpg" || n == "png_travestito.jpg") ordine_atteso.push_back(n);
    EXPECT_EQ(ordine_record, ordine_atteso);

    const punto_foto* roma = record(r, "roma.jpg");
    ASSERT_TRUE(roma);
    EXPECT_NEAR(roma->lat, 41.9, 1e-5);
    EXPECT_NEAR(roma->lon, 12.5, 1e-5);
    EXPECT_EQ(roma->data, "05/01/2021 09:07");
    EXPECT_EQ(roma->data_dt, (data_ora{2021, 1, 5, 9, 7, 3}));
    EXPECT_TRUE(r.anteprime->leggi(roma->miniatura).starts_with("\xFF\xD8\xFF"));

    const punto_foto* zero = record(r, "zero.jpg");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->lat, 0.0);
    EXPECT_EQ(zero->lon, 0.0);
    EXPECT_FALSE(zero->data);
    EXPECT_FALSE(zero->data_dt);

    // Un PNG con il nome .jpg si legge come PNG; la data illeggibile resta testo.
    const punto_foto* png = record(r, "png_travestito.jpg");
    ASSERT_TRUE(png);
    EXPECT_NEAR(png->lat, 48.85, 1e-5);
    EXPECT_EQ(png->data, "ieri sera");
    EXPECT_FALSE(png->data_dt);
}

// Uno alla volta la callback del file i arriva prima di ogni lavoro sul file i:
// un file tolto dalla callback manca sempre al suo esame. Un file sparito non
// ferma l'analisi.
TEST_P(EsameDeiFile, FileSparitoDopoLElenco) {
    const auto file = _file_da_esaminare(c.percorso);
    const risultato_analisi r = analizza_cartella(
        c.percorso,
        [&](std::size_t i, std::size_t, const std::string&) {
            if (i % 2 == 1) fs::remove(file[i - 1]);
        },
        GetParam());
    EXPECT_EQ(r.totale_foto, 9);
    // In parallelo un file si annuncia quando il suo esame è già cominciato:
    // tolto allora, può essere già letto. Uno alla volta si annuncia prima.
    if (GetParam() == 1) {
        for (std::size_t i = 0; i < file.size(); i += 2)
            EXPECT_TRUE(tra_gli_errori(r, file[i].filename().string())) << file[i];
    }
    EXPECT_EQ(r.totale_foto,
              static_cast<std::int64_t>(r.punti.size() + r.errori.size()) + r.senza_gps);
}

// I thread del processo che possono ancora eseguire codice, tranne quelli di
// libvips. I "libvips worker" stanno in un insieme che libvips riusa e non
// chiude mai; un lavoro finito rientra fra i liberi solo dopo aver avvisato chi
// lo aspettava, quindi il lavoro dopo a volte ne crea uno nuovo: quanti siano
// dipende dal caso. Un thread appena atteso con join() resta invece elencato
// per un attimo, mentre il kernel lo chiude, ma ha già il segno PF_EXITING nel
// campo flags di stat: non conta.
std::set<std::string> thread_vivi_fuori_da_libvips() {
    constexpr unsigned long PF_EXITING = 0x4;
    std::set<std::string> vivi;
    for (const auto& t : fs::directory_iterator("/proc/self/task")) {
        std::ifstream f(t.path() / "stat");
        const std::string stat{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        const auto apre = stat.find('(');
        const auto chiude = stat.rfind(')');
        if (apre == std::string::npos || chiude == std::string::npos) continue;  // già chiuso
        // Dopo il nome: stato, ppid, pgrp, session, tty_nr, tpgid, flags.
        std::istringstream campi(stat.substr(chiude + 1));
        std::string campo;
        for (int i = 0; i < 6; ++i) campi >> campo;
        unsigned long flags = 0;
        campi >> flags;
        const std::string nome = stat.substr(apre + 1, chiude - apre - 1);
        if (nome == "libvips worker" || (flags & PF_EXITING) != 0) continue;
        vivi.insert(t.path().filename().string());
    }
    return vivi;
}

// Un'eccezione della callback esce da analizza_cartella senza risultato, dopo
// che tutti i thread dell'analisi sono finiti.
TEST_P(EsameDeiFile, UnErroreDellaCallbackFermaLAnalisi) {
    analizza_cartella(c.percorso, {}, GetParam());  // avvia ciò che libvips avvia una volta sola
    const std::set<std::string> thread_prima = thread_vivi_fuori_da_libvips();
    int chiamate = 0;
    EXPECT_THROW(analizza_cartella(
                     c.percorso,
                     [&](std::size_t i, std::size_t, const std::string&) {
                         ++chiamate;
                         if (i == 3) throw std::runtime_error("basta");
                     },
                     GetParam()),
                 std::runtime_error);
    EXPECT_EQ(chiamate, 3);
    EXPECT_EQ(thread_vivi_fuori_da_libvips(), thread_prima);
}

// ---------------------------------------------------------------- in parallelo

// Ogni campo di un record in un testo; la miniatura si confronta a parte.
std::string descrivi(const punto_foto& p) {
    auto opz = [](const std::optional<std::string>& t) { return t ? "'" + *t + "'" : "-"; };
    std::string d = p.nome + " " + fs::path(p.file).string() + " " + std::to_string(p.lat) + "," + std::to_string(p.lon) + " " +
                    opz(p.data) + " " + opz(p.paese_cc) + " " + opz(p.paese_nome);
    if (p.data_dt)
        for (int x : {p.data_dt->anno, p.data_dt->mese, p.data_dt->giorno, p.data_dt->ora,
                      p.data_dt->minuto, p.data_dt->secondo})
            d += " " + std::to_string(x);
    return d;
}

std::string descrivi(const conteggio_paesi& paesi) {
    std::string d;
    for (const auto& [cc, voce] : paesi)
        d += cc + "=" + voce.nome.value_or("-") + ":" + std::to_string(voce.conteggio) + " ";
    return d;
}

void confronta(const risultato_analisi& a, const risultato_analisi& b) {
    ASSERT_EQ(a.punti.size(), b.punti.size());
    for (std::size_t i = 0; i < a.punti.size(); ++i) {
        EXPECT_EQ(descrivi(a.punti[i]), descrivi(b.punti[i]));
        EXPECT_EQ(a.punti[i].lat, b.punti[i].lat);
        EXPECT_EQ(a.punti[i].lon, b.punti[i].lon);
        EXPECT_TRUE(a.anteprime->leggi(a.punti[i].miniatura) == b.anteprime->leggi(b.punti[i].miniatura))
            << a.punti[i].nome;
    }
    EXPECT_EQ(a.totale_foto, b.totale_foto);
    EXPECT_EQ(a.senza_gps, b.senza_gps);
    ASSERT_EQ(a.errori.size(), b.errori.size());
    for (std::size_t i = 0; i < a.errori.size(); ++i) EXPECT_EQ(a.errori[i], b.errori[i]);
    EXPECT_EQ(descrivi(a.paesi), descrivi(b.paesi));
    EXPECT_EQ(a.percentuale_mondo, b.percentuale_mondo);
    ASSERT_EQ(a.viaggi.size(), b.viaggi.size());
    for (std::size_t i = 0; i < a.viaggi.size(); ++i) {
        EXPECT_EQ(a.viaggi[i].inizio, b.viaggi[i].inizio);
        EXPECT_EQ(a.viaggi[i].fine, b.viaggi[i].fine);
        EXPECT_EQ(a.viaggi[i].num_foto, b.viaggi[i].num_foto);
        EXPECT_EQ(a.viaggi[i].km, b.viaggi[i].km);
        EXPECT_EQ(descrivi(a.viaggi[i].paesi), descrivi(b.viaggi[i].paesi));
    }
    EXPECT_EQ(a.km_totali, b.km_totali);
}

// Una foto simile a una vera con i pixel troncati a metà: intestazione e
// metadati si leggono, la decodifica fallisce.
void scrivi_troncata(const fs::path& p, opzioni_foto o, int seme) {
    o.larghezza = 200;
    o.altezza = 150;
    o.simile_a_foto = true;
    o.seme = seme;
    scrivi_foto(p, o);
    fs::resize_file(p, fs::file_size(p) / 2);
}

// Qualche centinaio di file di ogni genere in tre cartelle: foto con posizione
// in vari paesi e date che formano viaggi, PNG, foto senza posizione, file che
// non sono foto, foto con posizione e pixel troncati.
TEST(AnalisiInParallelo, StessoRisultatoDiUnoAllaVolta) {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c("globoscatti_parallelo");
    const std::pair<double, double> luoghi[] = {
        {41.9, 12.5}, {48.86, 2.35}, {40.42, -3.7}, {35.01, 135.77}, {39.74, -104.99},
        {52.52, 13.40}, {-15.79, -47.88}, {-25.75, 28.19}, {0.0, -25.0}, {30.04, 31.24}};
    int n = 0;
    for (const char* sotto : {"a", "b", "b/c"}) fs::create_directories(c / sotto);
    for (int i = 0; i < 300; ++i) {
        const std::string cartella = i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : "b/c";
        const fs::path p = c / cartella / ("f" + std::to_string(i) + ".jpg");
        const auto luogo = luoghi[i % 10];
        char data[32];
        std::snprintf(data, sizeof data, "2023:%02d:%02d 10:00:00", 1 + (i / 28) % 12, 1 + i % 28);
        switch (i % 6) {
            case 0:
            case 1:
                scrivi_foto(p, con_gps(luogo.first, luogo.second, data));
                break;
            case 2: {
                opzioni_foto o = con_gps(luogo.first, luogo.second);
                o.formato = "png";
                scrivi_foto(p, o);
                break;
            }
            case 3:
                scrivi_foto(p, {});
                break;
            case 4:
                scrivi_testo(p, "testo " + std::to_string(i));
                break;
            case 5:
                scrivi_troncata(p, con_gps(luogo.first, luogo.second, data), i);
                break;
        }
        ++n;
    }
    // I record annunciati appena registrati: con file che restano illeggibili,
    // ognuno al suo indice finale.
    std::vector<std::string> annunciati;
    const auto annuncia = [&](const risultato_analisi& finora, std::size_t indice) {
        EXPECT_EQ(indice, annunciati.size());
        annunciati.push_back(finora.punti.at(indice).nome);
    };
    const auto nomi = [](const risultato_analisi& r) {
        std::vector<std::string> nomi;
        for (const auto& p : r.punti) nomi.push_back(p.nome);
        return nomi;
    };
    const risultato_analisi uno = analizza_cartella(c.percorso, {}, 1, std::nullopt, annuncia);
    EXPECT_EQ(annunciati, nomi(uno));
    EXPECT_EQ(uno.totale_foto, n);
    EXPECT_EQ(uno.punti.size(), 150u);
    EXPECT_EQ(uno.senza_gps, 50);
    EXPECT_EQ(uno.errori.size(), 100u);
    EXPECT_EQ(uno.paesi.size(), 9u);  // uno dei luoghi è in mezzo all'oceano
    EXPECT_FALSE(uno.viaggi.empty());
    for (std::size_t thread : {2u, 7u, 0u}) {
        SCOPED_TRACE("thread " + std::to_string(thread));
        annunciati.clear();
        const risultato_analisi r = analizza_cartella(c.percorso, {}, thread, std::nullopt, annuncia);
        confronta(uno, r);
        EXPECT_EQ(annunciati, nomi(r));
    }
}

// Un file che fallisce solo nell'esame in parallelo (qui manca per un momento,
// tolto dalla callback prima del suo esame e rimesso quando è già registrato)
// e si legge al riesame finale conta come il suo record, al suo posto.
TEST(AnalisiInParallelo, ValeIlRiesameDelFileFallito) {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c("globoscatti_riesame");
    for (int i = 0; i < 24; ++i) {
        char nome[16];
        std::snprintf(nome, sizeof nome, "f%02d.jpg", i);
        scrivi_foto(c / nome, con_gps(40.0 + i * 0.1, 10.0));
    }
    const auto file = _file_da_esaminare(c.percorso);
    const fs::path via = c / "altrove";
    // Il record del riesame entra al suo posto senza annuncio: gli annunciati
    // dopo di lui hanno poi un indice in più.
    std::vector<std::string> annunciati;
    const risultato_analisi r = analizza_cartella(
        c.percorso,
        [&](std::size_t i, std::size_t totale, const std::string&) {
            if (i == 2) fs::rename(file[1], via);
            if (i == totale) fs::rename(via, file[1]);
        },
        2, std::nullopt, [&](const risultato_analisi& finora, std::size_t indice) {
            EXPECT_EQ(indice, annunciati.size());
            annunciati.push_back(finora.punti.at(indice).nome);
        });
    EXPECT_EQ(r.totale_foto, 24);
    EXPECT_TRUE(r.errori.empty()) << (r.errori.empty() ? "" : r.errori[0].second);
    ASSERT_EQ(r.punti.size(), 24u);
    for (std::size_t i = 0; i < file.size(); ++i) EXPECT_EQ(r.punti[i].nome, file[i].filename().string());
    std::vector<std::string> attesi;
    for (const auto& f : file)
        if (f != file[1]) attesi.push_back(f.filename().string());
    EXPECT_EQ(annunciati, attesi);
}

// JPEG con scarti innocui nell'intestazione hanno posizione e anteprima, e gli
// stessi metadati del file intatto (si leggono dalla sorgente ripulita); quelli
// a cui mancano dati restano illeggibili anche con molti file decodificati
// insieme (un JPEG troncato non torna completato in grigio).
TEST(AnalisiInParallelo, JpegRitoccatiConMoltiThread) {
    using globoscatti::prova::ritocco_jpeg;
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c("globoscatti_ritoccati");
    const std::pair<const char*, ritocco_jpeg> leggibili[] = {
        {"zeri_sos", ritocco_jpeg::ZERI_PRIMA_DI_SOS},
        {"zeri_app1", ritocco_jpeg::ZERI_PRIMA_DI_APP1},
        {"sos_fuori_norma", ritocco_jpeg::SOS_FUORI_NORMA},
        {"jfif_2", ritocco_jpeg::JFIF_2},
    };
    const std::pair<const char*, ritocco_jpeg> illeggibili[] = {
        {"tagliato_40", ritocco_jpeg::TAGLIATO_40},
        {"tagliato_90", ritocco_jpeg::TAGLIATO_90},
        {"senza_eoi", ritocco_jpeg::SENZA_EOI},
    };
    std::set<std::string> attesi_illeggibili;
    for (int copia = 0; copia < 8; ++copia) {
        opzioni_foto o = con_gps(41.9 + copia * 0.125, 12.5 - copia * 0.25,
                                 "2020:0" + std::to_string(copia + 1) + ":1" + std::to_string(copia) + " 08:3" +
                                     std::to_string(copia) + ":00");
        o.larghezza = 800;
        o.altezza = 600;
        o.simile_a_foto = true;
        o.seme = copia;
        const fs::path intatto = c / ("intatto_" + std::to_string(copia) + ".jpg");
        scrivi_foto(intatto, o);
        const std::string byte = globoscatti::prova::leggi_byte(intatto);
        for (const auto& [nome, ritocco] : leggibili)
            globoscatti::prova::scrivi_byte(c / (nome + ("_" + std::to_string(copia)) + ".jpg"),
                                            globoscatti::prova::ritocca_jpeg(byte, ritocco));
        for (const auto& [nome, ritocco] : illeggibili) {
            const std::string file = nome + ("_" + std::to_string(copia)) + ".jpg";
            globoscatti::prova::scrivi_byte(c / file, globoscatti::prova::ritocca_jpeg(byte, ritocco));
            attesi_illeggibili.insert(file);
        }
    }
    for (std::size_t thread : {1u, 8u}) {
        SCOPED_TRACE("thread " + std::to_string(thread));
        const risultato_analisi r = analizza_cartella(c.percorso, {}, thread);
        EXPECT_EQ(r.totale_foto, 64);
        EXPECT_EQ(r.punti.size(), 40u);
        EXPECT_EQ(r.senza_gps, 0);
        for (const auto& p : r.punti)
            EXPECT_TRUE(r.anteprime->leggi(p.miniatura).starts_with("\xFF\xD8\xFF")) << p.nome;
        // Il nome di ogni file finisce con "_" e il numero della copia.
        std::map<std::string, const punto_foto*> intatti;
        for (const auto& p : r.punti)
            if (p.nome.starts_with("intatto_")) intatti[p.nome.substr(p.nome.rfind('_'))] = &p;
        ASSERT_EQ(intatti.size(), 8u);
        for (const auto& p : r.punti) {
            const punto_foto& atteso = *intatti.at(p.nome.substr(p.nome.rfind('_')));
            EXPECT_EQ(p.lat, atteso.lat) << p.nome;
            EXPECT_EQ(p.lon, atteso.lon) << p.nome;
            EXPECT_EQ(p.data, atteso.data) << p.nome;
            ASSERT_TRUE(p.data_dt) << p.nome;
            EXPECT_EQ(*p.data_dt, *atteso.data_dt) << p.nome;
        }
        std::set<std::string> illeggibili_trovati;
        for (const auto& [file, causa] : r.errori) illeggibili_trovati.insert(fs::path(file).filename().string());
        EXPECT_EQ(illeggibili_trovati, attesi_illeggibili);
    }
}

// ---------------------------------------------------------------- nei processi

// Qualche decina di file di ogni genere: foto con posizione (JPEG e PNG), senza
// posizione, file che non sono foto, foto troncate.
void cartella_mista(const fs::path& cartella, int quanti) {
    for (int i = 0; i < quanti; ++i) {
        char nome[16];
        std::snprintf(nome, sizeof nome, "f%02d.jpg", i);
        const fs::path p = cartella / nome;
        opzioni_foto o = con_gps(40.0 + i * 0.3, 5.0 + i * 0.7, "2022:03:0" + std::to_string(1 + i % 9) + " 12:00:00");
        switch (i % 5) {
            case 0: scrivi_foto(p, o); break;
            case 1: o.formato = "png"; scrivi_foto(p, o); break;
            case 2: scrivi_foto(p, {}); break;
            case 3: scrivi_testo(p, "non sono una foto " + std::to_string(i)); break;
            case 4: scrivi_troncata(p, o, i); break;
        }
    }
}

// Gli esami in parallelo vanno nei processi del programma degli esami; se quel
// programma manca o non si avvia, su thread. Il risultato è sempre quello
// dell'esame uno alla volta, e a fine analisi non resta nessun processo.
TEST(EsamiNeiProcessi, SenzaIlProgrammaSuThreadConLoStessoRisultato) {
    using globoscatti::prova::ha_processi_figli;
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c("globoscatti_esami_processi");
    fs::create_directories(c / "foto");
    cartella_mista(c / "foto", 40);
    scrivi_testo(c / "non_eseguibile", "#!/bin/sh\n");
    const risultato_analisi uno = analizza_cartella(c / "foto", {}, 1);
    struct caso {
        const char* nome;
        fs::path programma;
        bool nei_processi;
    };
    const caso casi[] = {
        {"accanto all'eseguibile", programma_esami(), true},
        {"inesistente", c / "manca", false},
        {"non eseguibile", c / "non_eseguibile", false},
        {"nessuno", fs::path(), false},
    };
    for (const caso& k : casi) {
        SCOPED_TRACE(k.nome);
        globoscatti::prova::programma_esami_per_prova scelto(k.programma);
        std::optional<bool> figli;
        const risultato_analisi r = analizza_cartella(
            c / "foto",
            [&](std::size_t i, std::size_t totale, const std::string&) {
                if (i == totale) figli = ha_processi_figli();
            },
            4);
        EXPECT_EQ(figli, k.nei_processi);
        confronta(uno, r);
        EXPECT_FALSE(ha_processi_figli());
    }
}

// Un processo che cade durante l'esame di un file (un segnale, un'uscita, un
// esito illeggibile, la fine con tutto il bilancio di memoria in mano) dà a
// quel file un errore con la causa; gli altri file hanno i loro record, come
// nell'esame uno alla volta.
TEST(EsamiNeiProcessi, UnProcessoCheCadeDaAlFileIlSuoErrore) {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c("globoscatti_esami_cadute");
    for (int i = 0; i < 16; ++i)
        scrivi_foto(c / ("buona_" + std::to_string(i) + ".jpg"), con_gps(44.0 + i * 0.1, 11.0));
    const std::pair<const char*, const char*> cadute[] = {
        {"segv_1.jpg", "segnale 11"},
        {"esce_2.jpg", "uscita con stato 3"},
        {"rotto_3.jpg", "risposta non valida"},
        {"permesso_4.jpg", "segnale 9"},
    };
    for (const auto& [nome, causa] : cadute) scrivi_foto(c / nome, con_gps(45.0, 12.0));
    const risultato_analisi uno = analizza_cartella(c.percorso, {}, 1);
    ASSERT_EQ(uno.punti.size(), 20u);

    globoscatti::prova::programma_esami_per_prova difettoso(ESAMINATORE_DIFETTOSO);
    const risultato_analisi r = analizza_cartella(c.percorso, {}, 3);
    EXPECT_EQ(r.totale_foto, 20);
    std::map<std::string, std::string> attesi, trovati;
    for (const auto& [nome, causa] : cadute)
        attesi[nome] = (c / nome).string() + ": l'esame si è interrotto (" + causa + ")";
    for (const auto& [nome, messaggio] : r.errori) trovati[nome] = messaggio;
    EXPECT_EQ(trovati, attesi);
    std::vector<std::string> record_attesi, record_trovati;
    for (const auto& p : uno.punti)
        if (p.nome.starts_with("buona_")) record_attesi.push_back(descrivi(p));
    for (const auto& p : r.punti) record_trovati.push_back(descrivi(p));
    EXPECT_EQ(record_trovati, record_attesi);
    EXPECT_FALSE(globoscatti::prova::ha_processi_figli());
}

// L'avanzamento segue gli esami: quando la callback annuncia il file i, gli
// esami finiti sono almeno i meno i processi, fino all'ultimo file. Qui ogni
// esame è lento e, finito, si segna nel registro accanto alle foto.
TEST(EsamiNeiProcessi, LAvanzamentoSegueGliEsami) {
    prepara_lettura_immagini();
    cartella_prova c("globoscatti_esami_lenti");
    constexpr std::size_t FOTO = 12, PROCESSI = 3;
    for (std::size_t i = 0; i < FOTO; ++i)
        scrivi_foto(c / ("lento_" + std::to_string(i) + ".jpg"), con_gps(44.0 + double(i) * 0.1, 11.0));
    globoscatti::prova::programma_esami_per_prova difettoso(ESAMINATORE_DIFETTOSO);
    auto finiti = [&] {
        std::ifstream in(c / "registro_lenti");
        return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    };
    std::vector<std::pair<std::size_t, std::size_t>> annunci;  // (i, esami finiti allora)
    const risultato_analisi r = analizza_cartella(
        c.percorso, [&](std::size_t i, std::size_t, const std::string&) { annunci.emplace_back(i, finiti()); },
        PROCESSI);
    EXPECT_EQ(r.punti.size(), FOTO);
    ASSERT_EQ(annunci.size(), FOTO);
    for (std::size_t k = 0; k < FOTO; ++k) {
        EXPECT_EQ(annunci[k].first, k + 1);
        EXPECT_LE(annunci[k].first, annunci[k].second + PROCESSI) << "annuncio " << k + 1;
    }
}

// Un processo fermo durante un esame si uccide dopo il limite di silenzio: quel
// file ha l'errore "l'esame non ha risposto", e la corsa finisce con gli altri.
// (In un figlio: senza limite l'attesa non finirebbe.)
TEST(EsamiNeiProcessi, UnProcessoFermoNonFermaLaCorsa) {
    prepara_lettura_immagini();
    cartella_prova c("globoscatti_esami_fermi");
    for (int i = 0; i < 12; ++i)
        scrivi_foto(c / ("buona_" + std::to_string(i) + ".jpg"), con_gps(44.0 + i * 0.1, 11.0));
    scrivi_foto(c / "fermo_1.jpg", con_gps(45.0, 12.0));
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
        globoscatti::prova::programma_esami_per_prova difettoso(ESAMINATORE_DIFETTOSO);
        _scegli_limite_silenzio(std::chrono::milliseconds(1500));
        const risultato_analisi r = analizza_cartella(c.percorso, {}, 3);
        const bool giusto = r.punti.size() == 12 && r.errori.size() == 1 && r.errori[0].first == "fermo_1.jpg" &&
                            r.errori[0].second == (c / "fermo_1.jpg").string() + ": l'esame non ha risposto" &&
                            !globoscatti::prova::ha_processi_figli();
        ::_exit(giusto ? 0 : 1);
    }
    int stato = 0;
    const bool finito = globoscatti::prova::attendi_che(
        [&] { return ::waitpid(figlio, &stato, WNOHANG) == figlio; }, std::chrono::seconds(60));
    if (!finito) {
        ::kill(figlio, SIGKILL);
        ::waitpid(figlio, &stato, 0);
    }
    ASSERT_TRUE(finito) << "corsa ferma";
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0);
}

// Un guasto del sistema si riconosce dal testo di strerror che libvips mette
// nel suo messaggio (o dal nostro, in italiano), e dalle allocazioni mancate
// di libvips e libjpeg; il messaggio di un file rotto non lo è. Un nome di file
// che sembra un guasto non fa un guasto.
TEST(GuastiDelSistema, DalMessaggioNonDalNomeDelFile) {
    prepara_lettura_immagini();
    const std::pair<std::string, int> casi[] = {
        {std::string("unable to create thread\nError creating thread: ") + g_strerror(EAGAIN) + "\n", EAGAIN},
        {std::string("source: unable to dup descriptor\n") + g_strerror(EMFILE) + "\n", EMFILE},
        {std::string("unix error: ") + g_strerror(ENFILE) + "\n", ENFILE},
        {std::string("vips__file_open_write: unable to write\n") + g_strerror(ENOSPC) + "\n", ENOSPC},
        {"/x/a.jpg: apertura: troppi file aperti", EMFILE},
        {"vips_tracked: out of memory --- size == 48MB\n", ENOMEM},
        {"VipsJpeg: Insufficient memory (case 4)\n", ENOMEM},
        {"VipsJpeg: Premature end of JPEG file\n", 0},
        {"VipsForeignLoad: source is not in a known format\n", 0},
        {std::string("unix error: ") + g_strerror(EIO) + "\n", 0},
    };
    for (const auto& [messaggio, guasto] : casi) EXPECT_EQ(_guasto_nel_messaggio(messaggio), guasto) << messaggio;

    cartella_prova c("globoscatti_guasti_nel_nome");
    opzioni_foto troncata = con_gps(35.68, 139.69);
    troncata.larghezza = 400;
    troncata.altezza = 300;
    troncata.simile_a_foto = true;
    const fs::path foto = c / (std::string(g_strerror(EMFILE)) + ", memoria insufficiente.jpg");
    scrivi_foto(foto, troncata);
    fs::resize_file(foto, fs::file_size(foto) / 2);
    const esito_esame esito = esamina(foto);
    ASSERT_TRUE(esito.errore);
    EXPECT_NE(esito.errore->find(foto.string()), std::string::npos) << *esito.errore;
    EXPECT_EQ(esito.guasto_sistema, 0) << *esito.errore;
}

// Un guasto del sistema in un esame non fa di una foto un file illeggibile. Uno
// passeggero (i descrittori esauriti una volta, per davvero, all'apertura
// della foto) si riprova, e la foto ha il suo record; uno che resta anche con
// il file riesaminato da solo (anche un processo ucciso dal kernel per la
// memoria), o il disco pieno, ferma l'analisi con la sua causa. Nessun
// processo resta.
fs::path cartella_dei_guasti;

TEST(EsamiNeiProcessi, UnGuastoDelSistemaNonEUnFileIlleggibile) {
    prepara_lettura_immagini();
    const std::pair<const char*, int> casi[] = {
        {"senza_descrittori_una_volta_1.jpg", 0},
        {"senza_descrittori_1.jpg", EMFILE},
        {"senza_spazio_1.jpg", ENOSPC},
        {"ucciso_per_memoria_1.jpg", ENOMEM},
    };
    globoscatti::prova::programma_esami_per_prova difettoso(ESAMINATORE_DIFETTOSO);
    // Le uccisioni del kernel sono quelle segnate dai processi nel registro.
    _scegli_conta_uccisi_per_memoria([] {
        std::ifstream in(cartella_dei_guasti / "registro_memoria");
        return static_cast<std::uint64_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    });
    for (const auto& [nome, guasto] : casi) {
        SCOPED_TRACE(nome);
#if defined(GLOBOSCATTI_PROVA_CON_SANITIZER)
        // Al limite dei descrittori UBSan stesso fallisce (tests/CMakeLists.txt).
        if (std::string_view(nome).starts_with("senza_descrittori_")) continue;
#endif
        cartella_prova c("globoscatti_esami_guasti");
        cartella_dei_guasti = c.percorso;
        for (int i = 0; i < 12; ++i)
            scrivi_foto(c / ("buona_" + std::to_string(i) + ".jpg"), con_gps(44.0 + i * 0.1, 11.0));
        scrivi_foto(c / nome, con_gps(45.0, 12.0));
        std::optional<int> fermata;
        try {
            const risultato_analisi r = analizza_cartella(c.percorso, {}, 3);
            EXPECT_EQ(r.punti.size(), 13u);
            EXPECT_TRUE(r.errori.empty()) << r.errori.front().second;
        } catch (const std::system_error& e) {
            fermata = e.code().value();
        }
        EXPECT_EQ(fermata, guasto ? std::optional<int>(guasto) : std::nullopt);
        EXPECT_FALSE(globoscatti::prova::ha_processi_figli());
    }
    _scegli_conta_uccisi_per_memoria(nullptr);
}

// Un'eccezione della callback (l'annullamento della finestra) esce senza
// risultato e senza lasciare processi, vivi o da attendere, anche dopo che un
// processo è caduto ed è stato sostituito.
TEST(EsamiNeiProcessi, LaCallbackCheLanciaNonLasciaProcessi) {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c("globoscatti_esami_annullati");
    scrivi_foto(c / "segv_0.jpg", con_gps(45.0, 12.0));
    for (int i = 0; i < 30; ++i) scrivi_foto(c / ("f" + std::to_string(i) + ".jpg"), con_gps(44.0 + i * 0.1, 11.0));
    for (const fs::path& programma : {programma_esami(), fs::path(ESAMINATORE_DIFETTOSO)}) {
        SCOPED_TRACE(programma.filename().string());
        globoscatti::prova::programma_esami_per_prova scelto(programma);
        bool figli = false;
        EXPECT_THROW(analizza_cartella(
                         c.percorso,
                         [&](std::size_t i, std::size_t, const std::string&) {
                             if (i < 20) return;
                             figli = globoscatti::prova::ha_processi_figli();
                             throw std::runtime_error("annullata");
                         },
                         4),
                     std::runtime_error);
        EXPECT_TRUE(figli);
        EXPECT_FALSE(globoscatti::prova::ha_processi_figli());
    }
}

INSTANTIATE_TEST_SUITE_P(Thread, EsameDeiFile, ::testing::Values(1, 4),
                         [](const auto& info) { return "thread_" + std::to_string(info.param); });

}  // namespace

// Le foto di una cartella analizzata portano il paese della loro posizione; con
// un file dei confini danneggiato ogni foto con posizione finisce tra gli errori.
TEST(AnalisiConPaesi, RecordConCodiceENome) {
    globoscatti::esame::prepara_lettura_immagini();
    globoscatti::prova::cartella_prova cartella("globoscatti_analisi_paesi");
    struct caso { const char* file; double lat, lon; const char* cc; const char* nome; };
    const caso casi[] = {
        {"a_roma.jpg", 41.9028, 12.4964, "IT", "Italia"},
        {"b_reykjavik.jpg", 64.1466, -21.9426, "IS", "Islanda"},
        {"c_riunione.jpg", -20.8823, 55.4504, "RE", "Réunion"},
        {"d_pristina.jpg", 42.6629, 21.1655, "XK", "Kosovo"},
        {"e_pacifico.jpg", -45, -120, nullptr, nullptr},
    };
    for (const caso& c : casi) {
        globoscatti::strumenti::opzioni_foto o;
        o.gps = {{c.lat, c.lon}};
        globoscatti::strumenti::scrivi_foto(cartella / c.file, o);
    }
    globoscatti::strumenti::scrivi_foto(cartella / "f_senza_gps.jpg", {});

    globoscatti::geo_paesi::_carica_paesi_da_ora_in_poi(globoscatti::geo_paesi::_percorso_dati);
    const auto risultato = globoscatti::analisi::analizza_cartella(cartella.percorso);
    ASSERT_TRUE(risultato.errori.empty()) << risultato.errori[0].second;
    ASSERT_EQ(risultato.punti.size(), std::size(casi));
    for (const caso& c : casi) {
        const auto r = std::find_if(risultato.punti.begin(), risultato.punti.end(),
                                    [&](const auto& p) { return p.nome == c.file; });
        ASSERT_NE(r, risultato.punti.end()) << c.file;
        EXPECT_EQ(r->paese_cc, c.cc ? std::optional<std::string>(c.cc) : std::nullopt) << c.file;
        EXPECT_EQ(r->paese_nome, c.nome ? std::optional<std::string>(c.nome) : std::nullopt) << c.file;
    }

    const fs::path danneggiato = cartella / "danneggiato.gz";
    std::ofstream(danneggiato, std::ios::binary) << globoscatti::prova::gzip("{\"features\": [{\"properties\": {}}]}");
    globoscatti::geo_paesi::_carica_paesi_da_ora_in_poi(danneggiato);
    const auto con_errori = globoscatti::analisi::analizza_cartella(cartella.percorso);
    globoscatti::geo_paesi::_carica_paesi_da_ora_in_poi(globoscatti::geo_paesi::_percorso_dati);
    EXPECT_TRUE(con_errori.punti.empty());
    EXPECT_EQ(con_errori.errori.size(), std::size(casi));
    EXPECT_EQ(con_errori.senza_gps, 1);
    for (const auto& [file, messaggio] : con_errori.errori) {
        EXPECT_NE(messaggio.find("danneggiato.gz"), std::string::npos) << file << ": " << messaggio;
    }
}

// ---------------------------------------------------------------- deposito delle anteprime

namespace {

// TMPDIR su una cartella di prova finché l'oggetto vive.
struct tmpdir_in {
    std::optional<std::string> prima;
    explicit tmpdir_in(const fs::path& cartella) {
        if (const char* v = std::getenv("TMPDIR")) prima = v;
        ::setenv("TMPDIR", cartella.c_str(), 1);
    }
    ~tmpdir_in() {
        if (prima)
            ::setenv("TMPDIR", prima->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
};

}  // namespace

TEST(DepositoAnteprime, RileggeCioCheAggiunge) {
    deposito_anteprime d;
    std::string grande(3'000'000, '\0');
    for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i * 31 % 251);
    const std::string casi[] = {"ABC", "", std::string("\xFF\xD8\0\0\xFF\xD9", 6), grande, "fine"};
    std::vector<anteprima> posti;
    std::uint64_t atteso = 0;
    for (const std::string& c : casi) {
        posti.push_back(d.aggiungi(c));
        EXPECT_EQ(posti.back().inizio, atteso);  // in coda, senza spazi fra l'una e l'altra
        EXPECT_EQ(posti.back().lunghezza, c.size());
        atteso += c.size();
    }
    // In ordine inverso: ognuna si rilegge dal suo posto.
    for (std::size_t i = std::size(casi); i-- > 0;) EXPECT_EQ(d.leggi(posti[i]), casi[i]) << i;
    EXPECT_EQ(d.leggi({atteso, 0}), "");
    for (const anteprima fuori : {anteprima{atteso, 1}, anteprima{0, atteso + 1}, anteprima{atteso + 5, 0},
                                  anteprima{UINT64_MAX, 2}, anteprima{2, UINT64_MAX}})
        EXPECT_THROW(d.leggi(fuori), std::runtime_error) << fuori.inizio << "+" << fuori.lunghezza;
}

TEST(DepositoAnteprime, AggiunteDaPiuThread) {
    deposito_anteprime d;
    constexpr int THREAD = 8, PER_THREAD = 300;
    std::vector<std::vector<anteprima>> posti(THREAD);
    auto contenuto = [](int t, int i) {
        return std::string(100 + (t * 7 + i) % 900, char('a' + t)) + std::to_string(i);
    };
    {
        std::vector<std::jthread> gruppo;
        for (int t = 0; t < THREAD; ++t)
            gruppo.emplace_back([&, t] {
                for (int i = 0; i < PER_THREAD; ++i) posti[t].push_back(d.aggiungi(contenuto(t, i)));
            });
    }
    for (int t = 0; t < THREAD; ++t)
        for (int i = 0; i < PER_THREAD; ++i)
            ASSERT_EQ(d.leggi(posti[t][i]), contenuto(t, i)) << t << " " << i;
}

// Il file del deposito non ha nome nella cartella temporanea: non resta nulla
// né a fine analisi (con o senza foto fallite) né se il processo viene ucciso.
TEST(DepositoAnteprime, NessunFileRimastoNellaCartellaTemporanea) {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c("deposito");
    fs::create_directories(c / "tmp");
    fs::create_directories(c / "foto");
    scrivi_foto(c / "foto/roma.jpg", con_gps(41.9, 12.5));
    scrivi_testo(c / "foto/rotta.jpg", "non sono una foto");
    tmpdir_in tmp(c / "tmp");
    {
        deposito_anteprime d;
        d.aggiungi(std::string(1'000'000, 'x'));
        EXPECT_TRUE(fs::is_empty(c / "tmp"));
        const risultato_analisi r = analizza_cartella(c / "foto");
        ASSERT_EQ(r.punti.size(), 1u);
        ASSERT_EQ(r.errori.size(), 1u);
        EXPECT_TRUE(fs::is_empty(c / "tmp"));
    }
    EXPECT_TRUE(fs::is_empty(c / "tmp"));
    const pid_t figlio = ::fork();
    if (figlio == 0) {
        deposito_anteprime d;
        d.aggiungi(std::string(1'000'000, 'y'));
        ::kill(::getpid(), SIGKILL);
    }
    int stato = 0;
    ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
    EXPECT_TRUE(WIFSIGNALED(stato));
    EXPECT_TRUE(fs::is_empty(c / "tmp"));
}

TEST(DepositoAnteprime, CartellaTemporaneaMancante) {
    cartella_prova c("deposito");
    tmpdir_in tmp(c / "manca");
    try {
        deposito_anteprime d;
        FAIL() << "nessuna eccezione";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("temporane"), std::string::npos) << e.what();
    }
}
