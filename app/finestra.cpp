#include "app/finestra.hpp"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "analisi/analisi.hpp"
#include "app/apri.hpp"
#include "cache_esami/cartella_cache.hpp"
#include "app/riga_di_comando.hpp"
#include "geo_paesi/paesi.hpp"
#include "mappa/mappa.hpp"
#include "mappa/pulizia.hpp"
#include "statistiche/formato.hpp"
#include "testo/errori_sistema.hpp"
#include "testo/percorso.hpp"

namespace globoscatti::app {

// Un testo condiviso: le etichette legate mostrano subito ogni nuovo valore.
class variabile_testo : public QObject {
    Q_OBJECT

public:
    variabile_testo(const char* nome, const QString& iniziale, QObject* genitore)
        : QObject(genitore), testo_(iniziale) {
        setObjectName(nome);
    }
    const QString& testo() const { return testo_; }
    void imposta(const QString& nuovo) {
        testo_ = nuovo;
        emit cambiata(testo_);
    }

signals:
    void cambiata(const QString& testo);

private:
    QString testo_;
};

namespace {

QString qt(const std::string& utf8) { return QString::fromStdString(utf8); }
QString qt(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

// Lo stato della finestra. Le connessioni dei pulsanti ne tengono una copia
// condivisa, il thread di lavoro un'altra; i widget appartengono alla finestra.
struct stato_finestra {
    agganci_finestra agganci;
    QWidget* finestra = nullptr;
    variabile_testo* cartella_var = nullptr;
    variabile_testo* stato_var = nullptr;
    QPushButton* pulsante_scegli = nullptr;
    QPushButton* pulsante_crea = nullptr;
    QPushButton* pulsante_cartella = nullptr;
    std::optional<std::filesystem::path> cartella_scelta;
    std::optional<std::filesystem::path> ultima_mappa;
    // Letto e scritto solo sul thread della finestra.
    bool lavoro_in_corso = false;
};

// "Segoe UI" dove c'è, altrimenti il carattere del sistema.
QFont carattere(int punti, bool grassetto) {
    QFont f = QFontDatabase::hasFamily("Segoe UI")
                  ? QFont("Segoe UI")
                  : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(punti);
    f.setBold(grassetto);
    return f;
}

// Nome, testo semplice centrato e colore (nullptr: quello predefinito).
QLabel* prepara_etichetta(QLabel* l, const char* nome, const char* colore) {
    l->setObjectName(nome);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignHCenter);
    if (colore) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(colore));
        l->setPalette(p);
    }
    return l;
}

QLabel* etichetta(const char* nome, const QString& testo, const char* colore) {
    return prepara_etichetta(new QLabel(testo), nome, colore);
}

// Un'etichetta di larghezza fissa che va a capo fra le parole e, dentro una
// parola più larga di sé, dove serve; la sua altezza è sempre quella di tutte
// le righe. (QLabel non spezza le parole, e centrata nel layout riceve
// l'altezza calcolata per un'altra larghezza.)
class etichetta_a_capo : public QLabel {
public:
    using QLabel::QLabel;

    // Il layout chiede l'altezza per tutta la sua larghezza, anche se
    // l'etichetta, centrata, non sarà mai più larga della sua massima.
    int heightForWidth(int larghezza) const override {
        QTextLayout righe;
        const QMargins m = contentsMargins();
        larghezza = std::min(larghezza, maximumWidth());
        return m.top() + dispone(righe, larghezza - m.left() - m.right()) + m.bottom();
    }
    QSize sizeHint() const override { return {maximumWidth(), heightForWidth(maximumWidth())}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter pittore(this);
        pittore.setPen(palette().color(foregroundRole()));
        QTextLayout righe;
        dispone(righe, contentsRect().width());
        righe.draw(&pittore, contentsRect().topLeft());
    }

private:
    // Dispone il testo in righe larghe `larghezza`, allineate come l'etichetta;
    // restituisce l'altezza occupata.
    int dispone(QTextLayout& righe, int larghezza) const {
        QString testo = text();
        testo.replace('\n', QChar::LineSeparator);
        righe.setText(testo);
        righe.setFont(font());
        QTextOption opzione(alignment());
        opzione.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        righe.setTextOption(opzione);
        righe.setCacheEnabled(true);
        qreal y = 0;
        righe.beginLayout();
        for (QTextLine riga = righe.createLine(); riga.isValid(); riga = righe.createLine()) {
            riga.setLeadingIncluded(true);
            riga.setLineWidth(std::max(larghezza, 1));
            riga.setPosition(QPointF(0, y));
            y += riga.height();
        }
        righe.endLayout();
        return static_cast<int>(std::ceil(y));
    }
};

// Un'etichetta che mostra la variabile e va a capo entro 440 pixel.
QLabel* etichetta_legata(const char* nome, variabile_testo* var, const char* colore) {
    QLabel* l = prepara_etichetta(new etichetta_a_capo(var->testo()), nome, colore);
    l->setWordWrap(true);
    l->setFixedWidth(440);
    QObject::connect(var, &variabile_testo::cambiata, l, &QLabel::setText);
    return l;
}

QPushButton* pulsante(const char* nome, const QString& testo) {
    auto* b = new QPushButton(testo);
    b->setObjectName(nome);
    return b;
}

// Larghezza di 20 caratteri del carattere del pulsante, più i margini.
void larghezza_20_caratteri(QPushButton* b) {
    const QFontMetrics m(b->font());
    b->setFixedWidth(m.horizontalAdvance(QString(20, QChar('0'))) +
                     2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin));
}

// Esegue f sul thread della finestra e attende che sia finita.
template <typename F>
void sulla_finestra(const stato_finestra& s, F&& f) {
    QMetaObject::invokeMethod(s.finestra, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

void imposta_stato(const stato_finestra& s, const QString& testo) {
    sulla_finestra(s, [&] { s.stato_var->imposta(testo); });
}

std::string messaggio_finale(const foto::risultato_analisi& r) {
    std::string m = "Mappa creata con " + std::to_string(r.punti.size()) + " foto (su " +
                    std::to_string(r.totale_foto) + " analizzate).";
    if (!r.paesi.empty())
        m += " 🌍 " + std::to_string(r.paesi.size()) + "/" +
             std::to_string(geo_paesi::TOTALE_PAESI_MONDO) + " paesi (" +
             statistiche::formatta_percentuale(r.percentuale_mondo) + "% del mondo).";
    if (!r.viaggi.empty())
        m += " 🧭 " + statistiche::_formatta_numero_it(r.km_totali) + " km in " +
             std::to_string(r.viaggi.size()) + " viaggi.";
    return m;
}

std::string corpo_raccolta_grande(const std::string& cartella_miniature) {
    return "Con così tante foto, le miniature sono state salvate in una cartella a parte ('" +
           cartella_miniature +
           "') accanto al file della mappa, invece di stare tutte dentro un unico file — "
           "altrimenti sarebbe stato troppo pesante da aprire nel browser.\n\n"
           "Tieni la cartella '" +
           cartella_miniature + "' insieme al file '" + NOME_MAPPA_DEFAULT +
           "' quando li sposti o li carichi da qualche parte, altrimenti le foto nei popup non "
           "si vedranno.";
}

// Analisi e pagina. Restituisce l'URL da aprire quando la pagina è scritta.
std::optional<std::string> analizza_e_scrivi(const std::shared_ptr<stato_finestra>& s,
                                             const std::filesystem::path& cartella) {
    const auto progresso = [&](std::size_t i, std::size_t totale, const std::string& nome_file) {
        imposta_stato(*s, QString("Analisi foto %1/%2: %3").arg(i).arg(totale).arg(qt(nome_file)));
    };
    const std::filesystem::path pagina = cartella / NOME_MAPPA_DEFAULT;
    // Le anteprime di una raccolta grande si scrivono mentre l'analisi aspetta gli esami.
    mappa::anteprime_in_anticipo in_anticipo(pagina);
    const foto::risultato_analisi r = analisi::analizza_cartella(
        cartella, progresso, 0, cache_esami::cartella_cache_utente(),
        [&in_anticipo](const foto::risultato_analisi& finora, std::size_t indice) {
            in_anticipo.record(finora, indice);
        });

    if (r.punti.empty()) {
        imposta_stato(*s, "Nessuna foto con dati GPS trovata in questa cartella.");
        sulla_finestra(*s, [&] {
            s->agganci.informazione(s->finestra, "Nessun risultato",
                                    "Analizzate " + std::to_string(r.totale_foto) +
                                        " foto, ma nessuna contiene dati GPS.");
        });
        return std::nullopt;
    }

    const mappa::esito_mappa esito =
        mappa::crea_mappa(r.punti, *r.anteprime, pagina, r.paesi, r.percentuale_mondo, r.viaggi,
                          r.km_totali, mappa::percorso_scelto::dal_programma, &in_anticipo);
    const QString messaggio = qt(messaggio_finale(r));
    sulla_finestra(*s, [&] {
        s->stato_var->imposta(messaggio);
        s->ultima_mappa = pagina;
        s->pulsante_cartella->setEnabled(true);
    });
    if (const auto* cartella_miniature = std::get_if<std::string>(&esito))
        sulla_finestra(*s, [&] {
            s->agganci.informazione(s->finestra, "Raccolta molto grande",
                                    corpo_raccolta_grande(*cartella_miniature));
        });
    return url_file(pagina);
}

// Una corsa sul thread di lavoro. Ogni cambio della finestra passa dal suo thread.
void lavoro(std::shared_ptr<stato_finestra> s, std::filesystem::path cartella) {
    std::optional<std::string> url;
    std::optional<std::string> causa;
    try {
        url = analizza_e_scrivi(s, cartella);
    } catch (const std::exception& e) {
        causa = testo::testo_eccezione(e);
    } catch (...) {
        causa = "errore sconosciuto";
    }
    if (causa) {
        imposta_stato(*s, "Errore: la mappa non è stata creata.");
        sulla_finestra(*s, [&] {
            s->agganci.avviso(s->finestra, "Errore", "La mappa non è stata creata: " + *causa);
        });
    }
    if (url) s->agganci.apri_browser(*url);
    sulla_finestra(*s, [&] {
        s->pulsante_crea->setEnabled(true);
        s->pulsante_scegli->setEnabled(true);
        s->lavoro_in_corso = false;
    });
}

// Il selettore si apre sull'ultima cartella scelta, altrimenti sulle immagini
// dell'utente (o sulla sua casa, se quella cartella non c'è).
std::filesystem::path cartella_iniziale(const stato_finestra& s) {
    if (s.cartella_scelta) return *s.cartella_scelta;
    const std::filesystem::path immagini =
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdU16String();
    std::error_code errore;
    if (!immagini.empty() && std::filesystem::is_directory(immagini, errore)) return immagini;
    return QDir::homePath().toStdU16String();
}

void scegli_cartella(stato_finestra& s) {
    const std::filesystem::path scelta =
        s.agganci.scegli_cartella(s.finestra, "Scegli la cartella con le foto", cartella_iniziale(s));
    if (scelta.empty()) return;
    s.cartella_scelta = scelta;
    s.cartella_var->imposta(qt(scelta));
    s.stato_var->imposta("Pronto. Premi 'Crea mappa' per iniziare.");
}

void avvia_elaborazione(const std::shared_ptr<stato_finestra>& s) {
    if (!s->cartella_scelta) {
        s->agganci.avviso(s->finestra, "Attenzione", "Scegli prima una cartella.");
        return;
    }
    s->pulsante_crea->setEnabled(false);
    s->pulsante_scegli->setEnabled(false);
    s->pulsante_cartella->setEnabled(false);
    s->lavoro_in_corso = true;
    // Staccato: alla chiusura della finestra il programma finisce senza attenderlo.
    std::thread(lavoro, s, *s->cartella_scelta).detach();
}

void apri_cartella_file(const stato_finestra& s) {
    if (!s.ultima_mappa) return;
    const std::filesystem::path pagina = std::filesystem::absolute(*s.ultima_mappa);
    if (!s.agganci.apri_file_manager(pagina))
        s.agganci.informazione(s.finestra, "Percorso file", testo::testo_utf8(pagina));
}

// I testi di Qt stesso (selettore di cartelle, pulsanti dei riquadri) in
// italiano come il resto della finestra, una volta per applicazione. Senza il
// file della traduzione restano in inglese.
void traduci_testi_di_qt() {
    if (qApp->findChild<QTranslator*>("traduzione_qt", Qt::FindDirectChildrenOnly)) return;
    auto* traduzione = new QTranslator(qApp);
    traduzione->setObjectName("traduzione_qt");
    if (traduzione->load("qtbase_it", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(traduzione);
}

std::shared_ptr<stato_finestra> costruisci_finestra(agganci_finestra agganci) {
    traduci_testi_di_qt();
    auto s = std::make_shared<stato_finestra>();
    s->agganci = std::move(agganci);
    auto* f = new QWidget;
    s->finestra = f;
    f->setObjectName("finestra");
    f->setWindowTitle("Globoscatti");
    f->setFixedSize(480, 360);
    s->cartella_var = new variabile_testo("cartella_var", "Nessuna cartella selezionata", f);
    s->stato_var =
        new variabile_testo("stato_var", "Scegli una cartella con le tue foto per iniziare.", f);

    QLabel* titolo = etichetta("titolo", "Globoscatti", nullptr);
    titolo->setFont(carattere(16, true));
    QLabel* sottotitolo = etichetta("sottotitolo",
                                    "Crea una mappa interattiva con le foto geolocalizzate\n"
                                    "di una cartella (e delle sue sottocartelle).",
                                    "#555555");
    sottotitolo->setFont(carattere(9, false));
    QLabel* etichetta_cartella = etichetta_legata("etichetta_cartella", s->cartella_var, "#333333");
    QLabel* barra_stato = etichetta_legata("barra_stato", s->stato_var, "#0066cc");

    s->pulsante_scegli = pulsante("pulsante_scegli", "Scegli cartella…");
    s->pulsante_crea = pulsante("pulsante_crea", "Crea mappa");
    s->pulsante_crea->setStyleSheet(
        "QPushButton { background-color: #0066cc; color: white; border: none; padding: 4px; }"
        "QPushButton:hover:enabled { background-color: #0055aa; }"
        "QPushButton:disabled { color: #a3a3a3; }");
    s->pulsante_cartella = pulsante("pulsante_cartella", "Apri percorso file");
    s->pulsante_cartella->setEnabled(false);
    for (QPushButton* b : {s->pulsante_scegli, s->pulsante_crea, s->pulsante_cartella})
        larghezza_20_caratteri(b);
    s->pulsante_crea->setFixedHeight(s->pulsante_scegli->sizeHint().height());

    // Dall'alto, ognuno centrato, con lo spazio sopra e sotto.
    auto* colonna = new QVBoxLayout(f);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(0);
    const auto impila = [colonna](QWidget* w, int sopra, int sotto) {
        if (sopra) colonna->addSpacing(sopra);
        colonna->addWidget(w, 0, Qt::AlignHCenter);
        if (sotto) colonna->addSpacing(sotto);
    };
    impila(titolo, 18, 4);
    impila(sottotitolo, 0, 14);
    impila(etichetta_cartella, 0, 10);
    impila(barra_stato, 0, 10);
    impila(s->pulsante_scegli, 0, 8);
    impila(s->pulsante_crea, 0, 0);
    impila(s->pulsante_cartella, 8, 0);
    colonna->addStretch(1);

    QObject::connect(s->pulsante_scegli, &QPushButton::clicked, f, [s] { scegli_cartella(*s); });
    QObject::connect(s->pulsante_crea, &QPushButton::clicked, f, [s] { avvia_elaborazione(s); });
    QObject::connect(s->pulsante_cartella, &QPushButton::clicked, f, [s] { apri_cartella_file(*s); });
    return s;
}

// Un riquadro modale di Qt con il testo sempre semplice: un nome di cartella
// come "<b>x</b>" si mostra alla lettera.
void riquadro(QWidget* finestra, QMessageBox::Icon icona, const std::string& titolo,
              const std::string& corpo) {
    QMessageBox box(icona, qt(titolo), qt(corpo), QMessageBox::Ok, finestra);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

agganci_finestra agganci_di_sistema() {
    agganci_finestra a;
    a.scegli_cartella = [](QWidget* finestra, const std::string& titolo,
                           const std::filesystem::path& cartella_iniziale) {
        return std::filesystem::path(
            QFileDialog::getExistingDirectory(finestra, qt(titolo), qt(cartella_iniziale)).toStdU16String());
    };
    a.avviso = [](QWidget* finestra, const std::string& titolo, const std::string& corpo) {
        riquadro(finestra, QMessageBox::Warning, titolo, corpo);
    };
    a.informazione = [](QWidget* finestra, const std::string& titolo, const std::string& corpo) {
        riquadro(finestra, QMessageBox::Information, titolo, corpo);
    };
    a.apri_browser = apri_nel_browser;
    a.apri_file_manager = apri_percorso_file;
    return a;
}

std::unique_ptr<QWidget> crea_finestra(agganci_finestra agganci) {
    return std::unique_ptr<QWidget>(costruisci_finestra(std::move(agganci))->finestra);
}

namespace {

// Mentre Qt si avvia i suoi messaggi non vanno sulla console: se non trova uno
// schermo (nessun display, nessun plugin che parta) la sua chiusura fatale
// diventa una riga in italiano e lo stato 2, invece di tre righe inglesi e abort.
void avvio_senza_schermo(QtMsgType tipo, const QMessageLogContext&, const QString&) {
    if (tipo != QtFatalMsg) return;
    std::fflush(stdout);
    std::fputs("globoscatti: errore: nessuno schermo disponibile per la finestra; "
               "per la riga di comando indica una cartella: globoscatti CARTELLA [PAGINA]\n",
               stderr);
    std::_Exit(2);
}

}  // namespace

int avvia_gui(int argc, char** argv, const agganci_finestra& agganci) {
    const QtMessageHandler predefinito = qInstallMessageHandler(avvio_senza_schermo);
    QApplication applicazione(argc, argv);
    qInstallMessageHandler(predefinito);
    // La voce del menu delle applicazioni installata accanto al programma.
    QGuiApplication::setDesktopFileName("globoscatti");
    QApplication::setWindowIcon(QIcon::fromTheme("globoscatti"));
    const std::shared_ptr<stato_finestra> s = costruisci_finestra(agganci);
    const std::unique_ptr<QWidget> finestra(s->finestra);
    finestra->show();
    applicazione.exec();
    // Un lavoro in corso viene abbandonato: il suo thread può essere fermo in
    // attesa della finestra o dentro l'analisi. Si esce subito, senza
    // distruggere nulla che quel thread stia ancora usando; prima si tolgono i
    // provvisori accanto alla pagina, come a un'interruzione, e il blocco resta
    // fino all'uscita.
    if (s->lavoro_in_corso) {
        const auto blocco = mappa::blocca_pulizia();
        mappa::_esegui_pulizia();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

}  // namespace globoscatti::app

#include "finestra.moc"
