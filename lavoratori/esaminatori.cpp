#include "esaminatori.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "lavoratori/canale_esami.hpp"
#include "esame/costo_decodifica.hpp"
#include "testo/errori_sistema.hpp"
#include "testo/percorso.hpp"

extern char** environ;

namespace globoscatti::lavoratori {

namespace {

// La quota di memoria di ogni processo: il costo fisso di un esame e la
// decodifica di un JPEG sequenziale fino a circa 90 megapixel, cioè quasi ogni
// foto, senza chiedere nulla. Al più metà del bilancio va alle quote.
constexpr std::uint64_t QUOTA_PER_PROCESSO = esame::COSTO_FISSO_ESAME + (std::uint64_t(4) << 20);

std::uint64_t quota_per(std::size_t numero, std::uint64_t bilancio) {
    return std::min<std::uint64_t>(QUOTA_PER_PROCESSO, bilancio / (2 * std::max<std::size_t>(1, numero)));
}

// I file in mano a un processo, quello in esame compreso.
constexpr std::size_t FILE_PER_PROCESSO = 2;

// La causa della fine di un processo, dal suo stato.
std::string causa_della_fine(int stato) {
    if (WIFSIGNALED(stato)) return "segnale " + std::to_string(WTERMSIG(stato));
    if (WIFEXITED(stato)) return "uscita con stato " + std::to_string(WEXITSTATUS(stato));
    return "stato " + std::to_string(stato);
}

// Quanti processi il kernel ha ucciso per la memoria esaurita, da quando la
// macchina è accesa (anche per il limite di memoria di un cgroup); 0 dove non
// si sa. Un processo ucciso da SIGKILL mentre questo numero cresce è caduto
// per il sistema, non per il suo file.
std::uint64_t uccisi_dal_kernel() {
#if defined(__linux__)
    std::FILE* vmstat = std::fopen("/proc/vmstat", "re");
    if (!vmstat) return 0;
    char nome[64];
    unsigned long long valore = 0;
    std::uint64_t uccisi = 0;
    while (std::fscanf(vmstat, "%63s %llu", nome, &valore) == 2)
        if (std::strcmp(nome, "oom_kill") == 0) {
            uccisi = valore;
            break;
        }
    std::fclose(vmstat);
    return uccisi;
#else
    return 0;
#endif
}

std::uint64_t (*uccisi_per_memoria)() = uccisi_dal_kernel;

[[noreturn]] void fallisci(const std::string& cosa, int codice) {
    throw std::runtime_error("processo degli esami: " + cosa + ": " + testo::causa_errore(codice));
}

// Le azioni e gli attributi di posix_spawn, liberati anche per eccezione.
struct avvio {
    posix_spawn_file_actions_t azioni;
    posix_spawnattr_t attributi;
    avvio() {
        posix_spawn_file_actions_init(&azioni);
        posix_spawnattr_init(&attributi);
    }
    ~avvio() {
        posix_spawn_file_actions_destroy(&azioni);
        posix_spawnattr_destroy(&attributi);
    }
    avvio(const avvio&) = delete;
    avvio& operator=(const avvio&) = delete;
};

}  // namespace

esaminatori::esaminatori(const std::filesystem::path& programma, std::size_t numero, std::uint64_t bilancio)
    : programma_(programma),
      quota_(quota_per(numero, bilancio)),
      processi_(numero),
      memoria_(bilancio - quota_ * numero) {
    std::size_t partiti = 0;
    try {
        for (processo& p : processi_) {
            avvia(p);
            ++partiti;
        }
    } catch (...) {
        // Al limite dei processi dell'utente si va avanti con quelli partiti.
        if (partiti == 0) throw;
        processi_.resize(partiti);
    }
}

esaminatori::~esaminatori() {
    // Prima si chiudono tutti i canali, così i processi senza file escono
    // insieme; chi ha un file in esame non lo finisce.
    for (processo& p : processi_) {
        if (p.canale < 0) continue;
        ::close(p.canale);
        p.canale = -1;
        if (!p.in_esame.empty()) ::kill(p.pid, SIGKILL);
    }
    for (processo& p : processi_) chiudi(p, false);
}

namespace {
std::chrono::milliseconds limite_silenzio = LIMITE_SILENZIO_ESAME;
}  // namespace

void _scegli_limite_silenzio(std::chrono::milliseconds limite) { limite_silenzio = limite; }

void _scegli_conta_uccisi_per_memoria(std::uint64_t (*conta)()) {
    uccisi_per_memoria = conta ? conta : uccisi_dal_kernel;
}

void esaminatori::avvia(processo& p) {
    int coppia[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, coppia) != 0) fallisci("canale", errno);
    avvio a;
    // Il canale è lo standard input e output del processo; lo standard error
    // va perso, così la console resta solo del programma.
    posix_spawn_file_actions_adddup2(&a.azioni, coppia[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&a.azioni, coppia[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&a.azioni, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nessun altro descrittore del programma passa al processo.
    posix_spawn_file_actions_addclosefrom_np(&a.azioni, STDERR_FILENO + 1);
#endif
    // Un gruppo di processi proprio: Ctrl+C dal terminale arriva al solo
    // programma, che decide; i processi finiscono con lui. I segnali tornano
    // quelli predefiniti, nessuno bloccato.
    sigset_t vuoto, predefiniti;
    sigemptyset(&vuoto);
    sigemptyset(&predefiniti);
    for (const int s : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD}) sigaddset(&predefiniti, s);
    posix_spawnattr_setflags(&a.attributi, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&a.attributi, 0);
    posix_spawnattr_setsigmask(&a.attributi, &vuoto);
    posix_spawnattr_setsigdefault(&a.attributi, &predefiniti);
    std::string nome = programma_.string(), genitore = std::to_string(::getpid()),
                quota = argomento_quota(quota_);
    char* argomenti[] = {nome.data(), genitore.data(), quota.data(), nullptr};
    pid_t pid = -1;
    const int esito = ::posix_spawn(&pid, programma_.c_str(), &a.azioni, &a.attributi, argomenti, environ);
    ::close(coppia[1]);
    if (esito != 0) {
        ::close(coppia[0]);
        fallisci(testo::testo_utf8(programma_), esito);
    }
    ::fcntl(coppia[0], F_SETFL, ::fcntl(coppia[0], F_GETFL) | O_NONBLOCK);
    p.pid = pid;
    p.canale = coppia[0];
    p.generazione = prossima_generazione_++;
    p.lettore = {};
    p.in_esame.clear();
    p.memoria_concessa = 0;
    p.aspetta_memoria = false;
    p.uccisi_per_memoria = uccisi_per_memoria();
}

std::optional<int> esaminatori::chiudi(processo& p, bool uccidi) {
    if (p.canale >= 0) ::close(p.canale);
    p.canale = -1;
    if (p.pid < 0) return std::nullopt;
    if (uccidi) ::kill(p.pid, SIGKILL);
    int stato = 0;
    pid_t atteso;
    while ((atteso = ::waitpid(p.pid, &stato, 0)) < 0 && errno == EINTR) {
    }
    const bool mio = atteso == p.pid;
    p.pid = -1;
    return mio ? std::optional<int>(stato) : std::nullopt;
}

void esaminatori::affida(std::size_t numero, const std::filesystem::path& percorso) {
    in_fila_.emplace_back(numero, percorso);
    distribuisci();
}

// Prima un file a chi non ne ha, poi il prossimo a chi ne ha uno, finché in
// fila ne restano più che processi.
void esaminatori::distribuisci() {
    for (std::size_t in_mano = 0; in_mano < FILE_PER_PROCESSO; ++in_mano) {
        for (processo& p : processi_) {
            if (in_fila_.empty() || (in_mano > 0 && in_fila_.size() <= processi_.size())) return;
            if (p.canale < 0 || p.in_esame.size() != in_mano) continue;
            if (p.in_esame.empty()) p.ultimo_segno = std::chrono::steady_clock::now();
            p.in_esame.push_back(std::move(in_fila_.front()));
            in_fila_.pop_front();
            if (p.in_esame.size() == 1) iniziati_.push_back(p.in_esame.front().first);
            manda(p, tipo_messaggio::esame, p.in_esame.back().second.native());
        }
    }
}

// Un processo già finito non legge più: l'errore di scrittura si ignora, la
// sua fine si vede leggendo il canale.
void esaminatori::manda(processo& p, tipo_messaggio tipo, std::string_view corpo) {
    const std::string byte = cornice(tipo, corpo);
    std::string_view resto = byte;
    while (!resto.empty()) {
        const ssize_t scritti = ::send(p.canale, resto.data(), resto.size(), MSG_NOSIGNAL);
        if (scritti >= 0) {
            resto.remove_prefix(static_cast<std::size_t>(scritti));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd attesa{p.canale, POLLOUT, 0};
            ::poll(&attesa, 1, -1);
        } else if (errno != EINTR) {
            return;
        }
    }
}

void esaminatori::ricevi(processo& p) {
    bool chiuso = false, guasto = false;
    for (;;) {
        char blocco[1 << 16];
        const ssize_t letti = ::read(p.canale, blocco, sizeof blocco);
        if (letti > 0) {
            p.lettore.aggiungi(blocco, static_cast<std::size_t>(letti));
            continue;
        }
        if (letti < 0 && errno == EINTR) continue;
        chiuso = letti == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    try {
        while (std::optional<messaggio> m = p.lettore.prossimo()) {
            p.ultimo_segno = std::chrono::steady_clock::now();
            switch (m->tipo) {
                case tipo_messaggio::richiesta_memoria: {
                    const std::uint64_t byte = decodifica_byte(m->corpo);
                    p.aspetta_memoria = true;
                    chi_aspetta_.push_back({p.generazione, byte});
                    memoria_.accoda(byte);
                    break;
                }
                case tipo_messaggio::memoria_resa: {
                    const std::uint64_t byte = decodifica_byte(m->corpo);
                    if (byte > p.memoria_concessa) throw std::runtime_error("memoria mai concessa");
                    p.memoria_concessa -= byte;
                    memoria_.restituisci(byte);
                    break;
                }
                case tipo_messaggio::esito: {
                    if (p.in_esame.empty()) throw std::runtime_error("esito senza file");
                    esame::esito_esame esito = decodifica_esito(m->corpo);
                    guasto = guasto || esito.guasto_sistema != 0;
                    finiti_.emplace_back(p.in_esame.front().first, std::move(esito));
                    p.in_esame.pop_front();
                    // Il processo passa subito al file che aveva già in mano.
                    if (!p.in_esame.empty()) iniziati_.push_back(p.in_esame.front().first);
                    break;
                }
                default:
                    throw std::runtime_error("messaggio del programma");
            }
        }
        if (chiuso)
            sostituisci(p, {});
        else if (guasto)
            ritira(p);
    } catch (const std::runtime_error&) {
        sostituisci(p, "risposta non valida");
    }
    concedi();
    distribuisci();
}

void esaminatori::concedi() {
    while (memoria_.entra_la_prima()) {
        memoria_.fai_entrare();
        const richiesta r = chi_aspetta_.front();
        chi_aspetta_.pop_front();
        processo* chi = nullptr;
        for (processo& p : processi_)
            if (p.canale >= 0 && p.generazione == r.generazione) chi = &p;
        // La richiesta di un processo finito nel frattempo torna subito indietro.
        if (!chi) {
            memoria_.restituisci(r.byte);
            continue;
        }
        chi->memoria_concessa += r.byte;
        chi->aspetta_memoria = false;
        chi->ultimo_segno = std::chrono::steady_clock::now();
        manda(*chi, tipo_messaggio::concessione, {});
    }
}

void esaminatori::rimetti_in_fila(processo& p) {
    in_fila_.insert(in_fila_.begin(), std::make_move_iterator(p.in_esame.begin()),
                    std::make_move_iterator(p.in_esame.end()));
    p.in_esame.clear();
    memoria_.restituisci(p.memoria_concessa);
    p.memoria_concessa = 0;
}

void esaminatori::sostituisci(processo& p, const std::string& guasto, bool scaduto) {
    const std::uint64_t uccisi_prima = p.uccisi_per_memoria;
    const std::optional<int> stato = chiudi(p, scaduto || !guasto.empty());
    // Senza stato qualcun altro ha già atteso il processo.
    const std::string causa = !guasto.empty() ? guasto : stato ? causa_della_fine(*stato) : "fine ignota";
    const bool per_memoria = guasto.empty() && !scaduto && stato && WIFSIGNALED(*stato) &&
                             WTERMSIG(*stato) == SIGKILL && uccisi_per_memoria() > uccisi_prima;
    if (!p.in_esame.empty()) {
        esame::esito_esame esito;
        esito.errore = testo::testo_utf8(p.in_esame.front().second) + ": " +
                       (scaduto ? std::string(ESAME_SENZA_RISPOSTA) : "l'esame si è interrotto (" + causa + ")");
        if (per_memoria) esito.guasto_sistema = ENOMEM;
        finiti_.emplace_back(p.in_esame.front().first, std::move(esito));
        p.in_esame.pop_front();
    }
    // Il file che aspettava non è mai cominciato: torna in testa alla fila.
    rimetti_in_fila(p);
    if (per_memoria && vivi() > 0) return;
    // Se non riparte, gli altri processi (o, senza nessuno, il programma stesso) finiscono i file.
    try {
        avvia(p);
    } catch (const std::runtime_error&) {
    }
}

std::size_t esaminatori::vivi() const {
    return static_cast<std::size_t>(
        std::count_if(processi_.begin(), processi_.end(), [](const processo& p) { return p.canale >= 0; }));
}

void esaminatori::ritira(processo& p) {
    if (vivi() <= 1) return;
    chiudi(p, true);
    rimetti_in_fila(p);
}

int esaminatori::scadenze() {
    const auto ora = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> prossima;
    for (processo& p : processi_) {
        if (p.canale < 0 || p.in_esame.empty() || p.aspetta_memoria) continue;
        const auto resta = p.ultimo_segno + limite_silenzio - ora;
        if (resta <= std::chrono::steady_clock::duration::zero()) {
            sostituisci(p, {}, true);
            distribuisci();
            continue;
        }
        if (!prossima || resta < *prossima) prossima = resta;
    }
    if (!prossima) return -1;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*prossima).count());
}

std::optional<std::pair<std::size_t, esame::esito_esame>> esaminatori::esito(bool aspetta) {
    for (;;) {
        if (!finiti_.empty()) {
            auto primo = std::move(finiti_.front());
            finiti_.pop_front();
            return primo;
        }
        std::vector<pollfd> attese;
        std::vector<processo*> di_chi;
        bool in_esame = false;
        for (processo& p : processi_) {
            if (p.canale < 0) continue;
            attese.push_back({p.canale, POLLIN, 0});
            di_chi.push_back(&p);
            in_esame = in_esame || !p.in_esame.empty();
        }
        if (attese.empty()) {
            if (in_fila_.empty()) return std::nullopt;
            auto [numero, percorso] = std::move(in_fila_.front());
            in_fila_.pop_front();
            iniziati_.push_back(numero);
            return std::pair{numero, esame::esamina(percorso)};
        }
        if (!in_esame) return std::nullopt;
        const int pronti = ::poll(attese.data(), attese.size(), aspetta ? scadenze() : 0);
        if (pronti < 0 && errno != EINTR) fallisci("attesa dei processi", errno);
        for (std::size_t i = 0; pronti > 0 && i < attese.size(); ++i)
            if (attese[i].revents != 0 && di_chi[i]->canale == attese[i].fd) ricevi(*di_chi[i]);
        scadenze();
        if (!aspetta && finiti_.empty()) return std::nullopt;
    }
}

std::optional<std::size_t> esaminatori::iniziato() {
    if (iniziati_.empty()) return std::nullopt;
    const std::size_t numero = iniziati_.front();
    iniziati_.pop_front();
    return numero;
}

}  // namespace globoscatti::lavoratori
