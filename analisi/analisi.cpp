#include "analisi/analisi.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "chiusura_cache.hpp"
#include "elenco_file.hpp"
#include "esame/esame.hpp"
#include "esame/lettura_immagini.hpp"
#include "esame/versione_esame.hpp"
#include "foto/deposito_anteprime.hpp"
#include "lavoratori/esami.hpp"
#include "cache_esami/cache_esami.hpp"
#include "cache_esami/identita_file.hpp"
#include "geo_paesi/paesi.hpp"
#include "statistiche/viaggi.hpp"
#include "testo/ascii.hpp"
#include "testo/percorso.hpp"

namespace globoscatti::analisi {

using esame::esito_esame;
using foto::anteprima;
using foto::risultato_analisi;
using testo::testo_utf8;
namespace fs = std::filesystem;
namespace {

// Una cartella di anteprime scritta dal programma: ha il suo segno.
bool anteprime_del_programma(const fs::path& cartella) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(cartella / NOME_SEGNO_ANTEPRIME, ec));
}

// Visita in profondità: prima i file della cartella nell'ordine dell'elenco,
// poi ogni sottocartella per intero. I link a cartelle non si seguono; gli altri
// link, anche rotti, contano come file. Una cartella illeggibile si salta, e
// così una cartella di anteprime scritta dal programma. `al_primo` si chiama
// con il primo candidato trovato, appena trovato.
void visita(const fs::path& cartella, elenco_file& candidati,
            const std::function<void(const fs::path&)>& al_primo) {
    std::error_code ec;
    fs::directory_iterator it(cartella, ec);
    if (ec) return;
    std::vector<fs::path> sottocartelle;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& voce = *it;
        std::error_code ec_tipo;
        const fs::file_status tipo = voce.symlink_status(ec_tipo);
        if (fs::is_symlink(tipo)) {
            if (fs::is_directory(voce.status(ec_tipo))) continue;
        } else if (fs::is_directory(tipo)) {
            if (!anteprime_del_programma(voce.path())) sottocartelle.push_back(voce.path());
            continue;
        }
        if (fs::path nome = voce.path().filename(); _e_candidato(testo_utf8(nome))) {
            candidati.aggiungi(cartella, nome);
            if (candidati.size() == 1 && al_primo) al_primo(candidati[0]);
        }
    }
    for (const fs::path& sotto : sottocartelle) visita(sotto, candidati, al_primo);
}

// L'esito di un file prima della ricerca del paese: l'esame e, per la cache,
// il percorso assoluto, l'identità del file prima e dopo l'esame (l'esito si
// ricorda solo se è la stessa) e se l'esito viene da lì.
struct esito_file {
    esito_esame esame;
    fs::path assoluto;
    std::optional<cache_esami::identita_file> identita_prima;
    std::optional<cache_esami::identita_file> identita_dopo;
    bool ricordato = false;
};

// Sul thread del chiamante, prima dell'esame: se la cache ricorda il file con
// la stessa identità, l'esito viene da lì e il file non si apre.
struct candidato {
    fs::path percorso;
    fs::path assoluto;
    std::optional<cache_esami::identita_file> identita;
    std::optional<cache_esami::esito_ricordato> ricordato;
};

// Le chiavi della cache: la cartella analizzata risolta una volta (assoluta,
// senza link, "." e ".." né barre doppie), poi il percorso del file sotto di
// lei come la visita lo dà. X, X/./, X// e X/../X danno le stesse chiavi.
class chiavi_cache {
public:
    explicit chiavi_cache(const fs::path& cartella) : cartella_(cartella.native()) {
        std::error_code ec;
        radice_ = fs::weakly_canonical(fs::absolute(cartella, ec), ec);
        if (ec) radice_ = fs::absolute(cartella, ec).lexically_normal();
    }
    const fs::path& radice() const { return radice_; }

    fs::path operator()(const fs::path& percorso) const {
        const auto& p = percorso.native();
        if (!p.starts_with(cartella_)) return radice_ / percorso.lexically_relative(cartella_);
        return radice_ / fs::path(p.substr(cartella_.size())).relative_path();
    }

private:
    fs::path::string_type cartella_;
    fs::path radice_;
};

candidato prepara(cache_esami::cache_esami* cache, const chiavi_cache& chiavi, const fs::path& percorso) {
    candidato c{percorso, {}, {}, {}};
    if (!cache || !cache->attiva()) return c;
    c.assoluto = chiavi(percorso);
    c.identita = cache_esami::leggi_identita(percorso);
    if (c.identita) c.ricordato = cache->cerca(c.assoluto, *c.identita);
    return c;
}

// L'esito di un candidato che la cache ricorda.
esito_file dal_ricordo(candidato& c) {
    esito_file esito;
    esito.ricordato = true;
    esito.esame.posizione = c.ricordato->posizione;
    esito.esame.data = {c.ricordato->data_dt, std::move(c.ricordato->data)};
    esito.esame.miniatura = std::move(c.ricordato->miniatura);
    return esito;
}

// L'esito del candidato dal suo esame, con l'identità del file dopo l'esame.
esito_file dall_esame(candidato c, esito_esame esame) {
    esito_file esito{std::move(esame), {}, {}, {}, false};
    if (c.identita && !esito.esame.errore) {
        esito.assoluto = std::move(c.assoluto);
        esito.identita_prima = c.identita;
        esito.identita_dopo = cache_esami::leggi_identita(c.percorso);
    }
    return esito;
}

// L'esito del candidato, ricordato o dal suo esame.
esito_file lavora(candidato c) {
    if (c.ricordato) return dal_ricordo(c);
    esito_esame esito = esame::esamina(c.percorso);
    return dall_esame(std::move(c), std::move(esito));
}

// Sul thread del chiamante: un esame riuscito su un file rimasto lo stesso
// durante l'esame si ricorda. I fallimenti non si ricordano mai.
void ricorda(cache_esami::cache_esami* cache, esito_file& esito) {
    if (!cache || esito.ricordato || esito.esame.errore || !esito.identita_prima ||
        esito.identita_prima != esito.identita_dopo)
        return;
    const esito_esame& e = esito.esame;
    cache->ricorda(esito.assoluto, *esito.identita_prima, {e.posizione, e.data.data_dt, e.data.data, e.miniatura});
}

// Un guasto del sistema che un nuovo esame non cambia: il disco pieno.
bool guasto_che_resta(int codice) {
#if defined(EDQUOT)
    if (codice == EDQUOT) return true;
#endif
    return codice == ENOSPC;
}

// Il guasto del sistema ferma l'analisi: la pagina di prima resta, invece di
// una pagina nuova senza quelle foto.
[[noreturn]] void ferma_per_guasto(int codice) {
    throw std::system_error(codice, std::generic_category(), "esame delle foto fermato da un limite del sistema");
}

// Come è finita la registrazione di un esito: fatta (un record, una foto senza
// posizione o un errore che non è dell'esame), un esame fallito fra gli errori,
// o un guasto del sistema, che non registra nulla e chiede un nuovo esame.
enum class registrato { fatto, fallito, guasto };

// Conclude l'esame sul thread del chiamante, nell'ordine dei candidati: il paese
// (il primo cerca carica i confini), l'anteprima nel deposito, poi il record o
// l'errore. Un deposito che non scrive (per esempio la cartella temporanea
// piena) è un guasto del sistema e non della foto: la sua eccezione ferma
// l'analisi, invece di togliere in silenzio le foto dalla pagina. Così anche
// un esame fallito per il disco pieno; gli altri guasti del sistema (thread,
// descrittori, memoria) aspettano un nuovo esame con meno esami insieme.
registrato registra(risultato_analisi& risultato, const fs::path& percorso, esito_esame esito) {
    if (esito.errore && esito.guasto_sistema != 0) {
        if (guasto_che_resta(esito.guasto_sistema)) ferma_per_guasto(esito.guasto_sistema);
        return registrato::guasto;
    }
    std::string nome_file = testo_utf8(percorso.filename());
    if (esito.errore) {
        risultato.errori.emplace_back(std::move(nome_file), std::move(*esito.errore));
        return registrato::fallito;
    }
    if (!esito.posizione) {
        ++risultato.senza_gps;
        return registrato::fatto;
    }
    const auto [lat, lon] = *esito.posizione;
    geo_paesi::paese_trovato paese;
    try {
        paese = geo_paesi::trova_paese(lat, lon);
    } catch (const std::exception& e) {
        risultato.errori.emplace_back(std::move(nome_file), e.what());
        return registrato::fatto;
    }
    const anteprima miniatura = risultato.anteprime->aggiungi(esito.miniatura);
    // Senza cartella corrente il file resta senza percorso, non senza record.
    std::error_code senza_cartella;
    const fs::path assoluto = fs::absolute(percorso, senza_cartella).lexically_normal();
    risultato.punti.push_back({lat, lon, nome_file, std::move(esito.data.data), esito.data.data_dt, miniatura,
                               std::move(paese.cc), std::move(paese.nome),
                               senza_cartella ? fs::path::string_type() : assoluto.native()});
    return registrato::fatto;
}

void avvisa(const callback_progresso& progresso, std::size_t i, const elenco_file& file) {
    if (progresso) progresso(i + 1, file.size(), testo_utf8(file.nome(i)));
}

// Il record aggiunto dopo i primi `prima`, se c'è, a chi lo aspetta.
void avvisa_record(const callback_record& appena_registrato, const risultato_analisi& risultato, std::size_t prima) {
    if (appena_registrato && risultato.punti.size() > prima) appena_registrato(risultato, prima);
}

void esamina_uno_alla_volta(const elenco_file& file, const callback_progresso& progresso,
                            const callback_record& appena_registrato, cache_esami::cache_esami* cache,
                            const chiavi_cache& chiavi, risultato_analisi& risultato) {
    for (std::size_t i = 0; i < file.size(); ++i) {
        ++risultato.totale_foto;
        avvisa(progresso, i, file);
        esito_file esito = lavora(prepara(cache, chiavi, file[i]));
        // Un esame alla volta è già il meno che si possa chiedere al sistema:
        // dopo un guasto il file si riprova una volta sola, subito.
        if (esito.esame.guasto_sistema != 0 && !guasto_che_resta(esito.esame.guasto_sistema))
            esito = lavora(prepara(cache, chiavi, file[i]));
        ricorda(cache, esito);
        const int guasto = esito.esame.guasto_sistema;
        const std::size_t prima = risultato.punti.size();
        if (registra(risultato, file[i], std::move(esito.esame)) == registrato::guasto) ferma_per_guasto(guasto);
        avvisa_record(appena_registrato, risultato, prima);
    }
}

// Gli esami si sovrappongono su più processi (o, se non partono, su un gruppo
// di thread); avanzamento, paesi, record ed errori restano sul thread del
// chiamante e nell'ordine dei candidati. Al più FILE_PER_THREAD file per esame
// in parallelo sono in corso o in attesa di essere registrati. Un'eccezione
// della callback distrugge chi esegue gli esami: i lavori non iniziati si
// scartano, i thread finiscono quelli in corso, i processi si fermano. Lettura
// dei metadati e decodifica entrano in un bilancio di memoria comune: un file
// che costa molto aspetta che ci stia, e se serve gira da solo.
//
// Alla fine i file falliti si riesaminano. Vale l'esito del nuovo esame: un
// file fallito solo in parallelo diventa il suo record, al suo posto fra gli
// altri. Un guasto del sistema (troppi thread o file aperti, memoria esaurita)
// non è un fallimento del file: quei file si riesaminano per ultimi, uno alla
// volta, e se il guasto resta l'analisi si ferma con la sua causa. Sui thread i messaggi di
// libvips di più file che falliscono insieme si mescolano nel suo buffer
// comune: lì il riesame è uno alla volta, per avere lo stesso messaggio
// dell'esame uno alla volta. Ogni processo esamina un file alla volta con il
// suo buffer: lì il riesame resta in parallelo, e un file che fa cadere il suo
// processo non fa cadere il programma.
//
// La finestra è ampia perché il lavoro sul thread del chiamante (il primo
// paese carica i confini, la cache e il deposito scrivono) non lasci gli esami
// senza foto, soprattutto su una macchina carica dove quel thread ha poca CPU.
// In attesa c'è solo l'esito di un file, con l'anteprima già piccola: la
// memoria della decodifica dipende dagli esami in parallelo, non dalla finestra.
constexpr std::size_t FILE_PER_THREAD = 16;

// Gli esami in parallelo, con i candidati che la cache ricorda tenuti fuori dai
// lavoratori: gli esiti restano nell'ordine dei candidati.
class esami_in_corso {
public:
    explicit esami_in_corso(std::size_t numero) : lavoratori_(lavoratori::esami_in_parallelo(numero)) {}

    void affida(candidato c) {
        lavori_prima_.push_back(affidati_ai_lavoratori_);
        if (!c.ricordato) {
            lavoratori_->affida(c.percorso);
            ++affidati_ai_lavoratori_;
        }
        in_corso_.push_back(std::move(c));
    }

    // L'esito del primo candidato affidato e non ancora preso, se è pronto.
    std::optional<esito_file> primo() {
        candidato& c = in_corso_.front();
        std::optional<esito_file> esito;
        if (c.ricordato) {
            esito = dal_ricordo(c);
        } else if (std::optional<esito_esame> e = lavoratori_->primo()) {
            esito = dall_esame(std::move(c), std::move(*e));
        } else {
            return std::nullopt;
        }
        in_corso_.pop_front();
        lavori_prima_.pop_front();
        ++presi_;
        return esito;
    }

    // Attende che qualcosa cambi, quando il primo non è pronto.
    void aspetta() { lavoratori_->aspetta(); }

    // Quanti candidati, dal primo affidato, hanno tutti l'esame cominciato:
    // quelli che la cache ricorda non aspettano nulla.
    std::size_t iniziati() {
        const std::size_t dei_lavoratori = lavoratori_->iniziati();
        std::size_t n = 0;
        while (n < in_corso_.size() && (in_corso_[n].ricordato || lavori_prima_[n] < dei_lavoratori)) ++n;
        return presi_ + n;
    }

    std::vector<esito_esame> riesamina(const std::vector<fs::path>& file, bool uno_alla_volta = false) {
        return lavoratori_->riesamina(file, uno_alla_volta);
    }

private:
    std::unique_ptr<lavoratori::esami_in_ordine> lavoratori_;
    std::deque<candidato> in_corso_;
    // Di ogni candidato in corso, quanti file erano già dai lavoratori prima di
    // lui: il suo numero fra i loro, se ci va.
    std::deque<std::size_t> lavori_prima_;
    std::size_t affidati_ai_lavoratori_ = 0;
    std::size_t presi_ = 0;
};

struct fallito {
    std::size_t voce;  // in risultato.errori
    std::size_t file;
};

// Il risultato del nuovo esame del file i, registrato da solo, al suo posto
// fra gli altri: il record nell'ordine dei candidati.
void metti_al_suo_posto(risultato_analisi& solo, std::size_t i, std::vector<std::size_t>& file_dei_punti,
                        risultato_analisi& risultato) {
    risultato.senza_gps += solo.senza_gps;
    if (solo.punti.empty()) return;
    const auto dove = std::lower_bound(file_dei_punti.begin(), file_dei_punti.end(), i);
    risultato.punti.insert(risultato.punti.begin() + (dove - file_dei_punti.begin()), std::move(solo.punti.front()));
    file_dei_punti.insert(dove, i);
}

// I falliti si riesaminano insieme. Chi fallisce ancora tiene il suo posto fra
// gli errori con il nuovo messaggio; chi ha un guasto del sistema passa fra i
// guasti.
void riesamina(const elenco_file& file, const std::vector<fallito>& falliti, esami_in_corso& esami,
               std::vector<std::size_t>& file_dei_punti, std::vector<std::size_t>& guasti,
               risultato_analisi& risultato) {
    std::vector<fs::path> da_riesaminare;
    for (const fallito& f : falliti) da_riesaminare.push_back(file[f.file]);
    std::vector<esito_esame> nuovi = esami.riesamina(da_riesaminare);
    std::vector<std::size_t> da_togliere;
    for (std::size_t k = 0; k < falliti.size(); ++k) {
        const auto [voce, i] = falliti[k];
        risultato_analisi solo;
        solo.anteprime = risultato.anteprime;
        if (registra(solo, file[i], std::move(nuovi[k])) == registrato::guasto) {
            guasti.push_back(i);
        } else if (!solo.errori.empty()) {
            risultato.errori[voce].second = std::move(solo.errori.front().second);
            continue;
        }
        da_togliere.push_back(voce);
        metti_al_suo_posto(solo, i, file_dei_punti, risultato);
    }
    for (auto it = da_togliere.rbegin(); it != da_togliere.rend(); ++it)
        risultato.errori.erase(risultato.errori.begin() + static_cast<std::ptrdiff_t>(*it));
}

// I file con un guasto del sistema si riesaminano uno alla volta, con un solo
// esame che chiede risorse. Un guasto anche così ferma l'analisi.
void riesamina_i_guasti(const elenco_file& file, std::vector<std::size_t> guasti, esami_in_corso& esami,
                        std::vector<std::size_t>& file_dei_punti, risultato_analisi& risultato) {
    std::sort(guasti.begin(), guasti.end());
    std::vector<fs::path> da_riesaminare;
    for (const std::size_t i : guasti) da_riesaminare.push_back(file[i]);
    std::vector<esito_esame> nuovi = esami.riesamina(da_riesaminare, true);
    for (std::size_t k = 0; k < guasti.size(); ++k) {
        risultato_analisi solo;
        solo.anteprime = risultato.anteprime;
        const int guasto = nuovi[k].guasto_sistema;
        if (registra(solo, file[guasti[k]], std::move(nuovi[k])) == registrato::guasto) ferma_per_guasto(guasto);
        for (auto& errore : solo.errori) risultato.errori.push_back(std::move(errore));
        metti_al_suo_posto(solo, guasti[k], file_dei_punti, risultato);
    }
}

// Chi esegue gli esami nasce al primo candidato che la cache non ricorda:
// fino ad allora gli esiti ricordati si registrano subito, e un'analisi che
// non esamina nulla non avvia nessun processo.
//
// L'avanzamento segue gli esami, non i file affidati: un file si annuncia
// quando il suo esame comincia (ed è cominciato quello di tutti i file prima).
// Così il numero mostrato non supera mai gli esami finiti più quelli in corso,
// e l'ultimo annuncio arriva con l'ultimo esame, non all'inizio dell'analisi.
void esamina_in_parallelo(const elenco_file& file, const callback_progresso& progresso,
                          const callback_record& appena_registrato, std::size_t numero, cache_esami::cache_esami* cache, const chiavi_cache& chiavi,
                          risultato_analisi& risultato) {
    std::optional<esami_in_corso> esami;
    std::size_t affidati = 0, registrati = 0, annunciati = 0;
    std::size_t prima_dell_esecutore = 0;  // i candidati registrati prima che nascesse
    std::vector<fallito> falliti;
    std::vector<std::size_t> guasti;          // i candidati con un guasto del sistema
    std::vector<std::size_t> file_dei_punti;  // il candidato di ogni record
    auto annuncia = [&](std::size_t fino) {
        for (; annunciati < fino; ++annunciati) avvisa(progresso, annunciati, file);
    };
    auto annuncia_i_cominciati = [&] { annuncia(prima_dell_esecutore + esami->iniziati()); };
    auto registra_il_primo = [&](esito_file esito) {
        const std::size_t i = registrati++;
        // Un esame finito è cominciato, e così quelli dei file prima.
        annuncia(i + 1);
        ricorda(cache, esito);
        const std::size_t prima = risultato.punti.size();
        switch (registra(risultato, file[i], std::move(esito.esame))) {
            case registrato::fallito: falliti.push_back({risultato.errori.size() - 1, i}); break;
            case registrato::guasto: guasti.push_back(i); break;
            case registrato::fatto: break;
        }
        if (file_dei_punti.size() < risultato.punti.size()) file_dei_punti.push_back(i);
        avvisa_record(appena_registrato, risultato, prima);
    };
    auto aspetta_il_primo = [&] {
        for (;;) {
            if (std::optional<esito_file> pronto = esami->primo()) return registra_il_primo(std::move(*pronto));
            esami->aspetta();
            annuncia_i_cominciati();
        }
    };
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (affidati - registrati >= FILE_PER_THREAD * numero) aspetta_il_primo();
        ++risultato.totale_foto;
        candidato c = prepara(cache, chiavi, file[i]);
        ++affidati;
        if (!esami && c.ricordato) {
            registra_il_primo(lavora(std::move(c)));
            continue;
        }
        if (!esami) {
            esami.emplace(numero);
            prima_dell_esecutore = i;
        }
        esami->affida(std::move(c));
        annuncia_i_cominciati();
        while (registrati < affidati) {
            std::optional<esito_file> pronto = esami->primo();
            if (!pronto) break;
            registra_il_primo(std::move(*pronto));
        }
    }
    while (registrati < affidati) aspetta_il_primo();
    // Solo un esame fallisce: se ci sono falliti, chi esegue gli esami c'è.
    if (!falliti.empty()) riesamina(file, falliti, *esami, file_dei_punti, guasti, risultato);
    if (!guasti.empty()) riesamina_i_guasti(file, std::move(guasti), *esami, file_dei_punti, risultato);
}

}  // namespace

bool _e_candidato(const std::string& nome_file) {
    const auto punto = nome_file.rfind('.');
    if (punto == std::string::npos) return false;
    if (nome_file.find_first_not_of('.') >= punto) return false;
    std::string estensione = nome_file.substr(punto);
    for (char& c : estensione) c = testo::minuscola_ascii(c);
    return esame::estensioni_supportate().count(estensione) > 0;
}

namespace {
elenco_file elenco_da_esaminare(const fs::path& cartella,
                                const std::function<void(const fs::path&)>& al_primo = {}) {
    elenco_file candidati;
    visita(cartella, candidati, al_primo);
    return candidati;
}

// I processi degli esami partono mentre la visita continua, se il primo
// candidato trovato va esaminato davvero: di solito allora vanno esaminati
// anche gli altri (una prima analisi). Se la cache lo ricorda, partiranno solo
// al primo candidato da esaminare, se c'è.
void avvia_se_da_esaminare(cache_esami::cache_esami* cache, const chiavi_cache& chiavi, std::size_t numero,
                           const fs::path& primo) {
    if (numero <= 1 || prepara(cache, chiavi, primo).ricordato) return;
    lavoratori::avvia_esami_in_anticipo(numero);
}
}  // namespace

std::vector<fs::path> _file_da_esaminare(const fs::path& cartella) {
    const elenco_file candidati = elenco_da_esaminare(cartella);
    std::vector<fs::path> file;
    for (std::size_t i = 0; i < candidati.size(); ++i) file.push_back(candidati[i]);
    return file;
}

risultato_analisi analizza_cartella(const fs::path& cartella, const callback_progresso& progresso,
                                    std::size_t numero_thread,
                                    const std::optional<fs::path>& cartella_cache,
                                    const callback_record& record_registrato) {
    aspetta_l_ultima_chiusura();
    esame::prepara_lettura_immagini();
    const auto chiusura = std::make_shared<chiusura_cache>();
    std::optional<cache_esami::cache_esami>& cache = chiusura->cache;
    if (cartella_cache) cache.emplace(*cartella_cache, cache_esami::regole_cache{esame::versione_esame()});
    cache_esami::cache_esami* c = cache ? &*cache : nullptr;
    const chiavi_cache chiavi(cartella);
    const std::size_t insieme = lavoratori::esami_insieme(numero_thread);
    elenco_file file = elenco_da_esaminare(
        cartella, [&](const fs::path& primo) { avvia_se_da_esaminare(c, chiavi, insieme, primo); });
    numero_thread = std::min(insieme, file.size());
    // Un solo candidato si esamina qui: i processi avviati non servono.
    if (numero_thread <= 1) lavoratori::rinuncia_agli_esami_in_anticipo();
    risultato_analisi risultato;
    risultato.anteprime = std::make_shared<foto::deposito_anteprime>();
    // Un posto per candidato, riservato una volta: un vettore che cresce per
    // raddoppi lascerebbe vuoto fino a metà del suo spazio, e nel raddoppio
    // terrebbe insieme il vecchio e il nuovo. La memoria dei posti mai scritti
    // (i candidati che non diventano record) di solito il sistema non la dà.
    risultato.punti.reserve(file.size());
    if (numero_thread <= 1)
        esamina_uno_alla_volta(file, progresso, record_registrato, c, chiavi, risultato);
    else
        esamina_in_parallelo(file, progresso, record_registrato, numero_thread, c, chiavi, risultato);
    if (cache) {
        auto presenti = std::make_shared<const elenco_file>(std::move(file));
        chiusura->chiudi_in_sottofondo([chiavi, presenti](cache_esami::cache_esami& aperta) {
            aperta.dimentica_assenti(chiavi.radice(), presenti->size(),
                                     [&](std::size_t i) { return chiavi((*presenti)[i]); });
        });
        ricorda_l_ultima_chiusura(chiusura);
        risultato.chiusura_cache = chiusura;
    }
    statistiche::statistiche_raccolta statistiche = statistiche::calcola_statistiche(risultato.punti);
    risultato.paesi = std::move(statistiche.paesi);
    risultato.percentuale_mondo = statistiche.percentuale_mondo;
    risultato.viaggi = std::move(statistiche.viaggi);
    risultato.km_totali = statistiche.km_totali;
    return risultato;
}

}  // namespace globoscatti::analisi
