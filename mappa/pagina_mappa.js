// Lo script della pagina: costruisce la mappa dai dati in JSON della pagina.
// Un marcatore costa poco finché non si vede: tooltip e popup gli si legano la
// prima volta che entra nella mappa (fuori dal suo cluster) o che qualcuno li
// chiede, e la cornice del popup nasce solo quando il popup si apre. La cornice è
// sandbox senza allow-scripts, quindi nessuno script vi gira; allow-same-origin le
// lascia l'origine della pagina, senza la quale Chromium non carica le anteprime
// dai file accanto.
// Sopra la mappa dei dati lo script aggiunge, senza toccare il markup della
// pagina: i contorni dei paesi sotto le tile (se la pagina li porta, in
// CONTORNI_PAESI), i paesi visitati colorati, le linee dei viaggi, il controllo
// "Mostra tutte le foto", il filtro degli anni, la striscia delle anteprime di un
// cluster, il collegamento all'originale sotto ogni popup e i comandi del
// pannello (clic, tastiera, ruoli).
// window.mappaFoto.pronta si risolve quando tutti i marcatori sono stati aggiunti
// e il pannello è collegato; window.mappaFoto.mondo quando anche i contorni e i
// paesi visitati sono disegnati. Tutte e due col momento (performance.now).
(function () {
  'use strict';
  // I dati li scrive scrivi_dati_json (mappa/pagina_web.cpp), dove l'ordine è
  // descritto per intero: livelli [nome, url, attribuzione, mostrato], icone
  // [svg], gruppi [nome, mostrato, cluster, area], ogni cluster un elenco di
  // record di marcatore, area null o [codice del paese, colore]; pezzi, i pezzi
  // diversi dell'html dei popup; percorsi [lat, lon, ...].
  var dati = JSON.parse(document.getElementById('dati-mappa').textContent);
  var mappa = L.map('mappa', {center: dati.centro, zoom: dati.zoom, maxZoom: 18});
  var STRETTO = 600;  // px: sotto questa larghezza il pannello parte chiuso

  var contorni = null, visitati = null;

  var livelli = dati.livelli.map(function (l) {
    var livello = L.tileLayer(l[1], {attribution: l[2], maxZoom: 18});
    if (l[3]) livello.addTo(mappa);
    return {nome: l[0], livello: livello};
  });
  // Un'icona per colore, condivisa da tutti i marcatori che la usano.
  var icone = dati.icone.map(function (svg) {
    return L.divIcon({html: svg, className: 'icona-foto', iconSize: [28, 40], iconAnchor: [14, 39],
                      popupAnchor: [0, -34], tooltipAnchor: [12, -22]});
  });

  // L'html del popup di un record: i suoi pezzi, presi per posizione da
  // dati.pezzi, uniti senza nulla fra l'uno e l'altro. Si ricompone solo quando
  // serve.
  function frammento(record) {
    var posizioni = record[4], pezzi = new Array(posizioni.length);
    for (var i = 0; i < posizioni.length; i++) pezzi[i] = dati.pezzi[posizioni[i]];
    return pezzi.join('');
  }

  // Il contenuto di ogni popup: una funzione sola, che legge i dati del marcatore.
  // Record: [lat, lon, tooltip, icona, pezzi del popup, larghezza, altezza, larghezza
  // massima, anno, url dell'originale, nota sull'originale]. Sotto la cornice, fuori
  // dal suo frammento, il collegamento "Apri la foto" all'originale, in una scheda
  // nuova, con la nota accanto se il browser non ne mostra il formato.
  function cornice(marcatore) {
    var m = marcatore.record;
    var f = document.createElement('iframe');
    f.setAttribute('sandbox', 'allow-same-origin');
    f.setAttribute('width', m[5]);
    f.setAttribute('height', m[6]);
    f.style.border = '0';
    f.srcdoc = frammento(m);
    if (!m[9]) return f;
    var contenuto = document.createElement('div');
    contenuto.appendChild(f);
    var riga = L.DomUtil.create('div', 'apri-foto', contenuto);
    var a = L.DomUtil.create('a', '', riga);
    a.setAttribute('href', m[9]);
    a.target = '_blank';
    a.rel = 'noopener';
    a.textContent = 'Apri la foto';
    if (m[10]) L.DomUtil.create('span', 'nota-formato', riga).textContent = m[10];
    return contenuto;
  }

  var MarcatoreFoto = L.Marker.extend({
    initialize: function (record) {
      this.record = record;
      L.Marker.prototype.initialize.call(this, [record[0], record[1]], {icon: icone[record[3]]});
    },
    onAdd: function (m) {
      this._lega();
      return L.Marker.prototype.onAdd.call(this, m);
    },
    getTooltip: function () {
      this._lega();
      return this._tooltip;
    },
    getPopup: function () {
      this._lega();
      return this._popup;
    },
    // Il popup si sposta nella parte della mappa che pannello e controlli non coprono.
    openPopup: function (latlng) {
      this._lega();
      var m = margini();
      this._popup.options.autoPanPaddingTopLeft = L.point(m.sinistra, m.alto);
      this._popup.options.autoPanPaddingBottomRight = L.point(m.destra, m.basso);
      return L.Marker.prototype.openPopup.call(this, latlng);
    },
    _lega: function () {
      if (this._legato) return;
      this._legato = true;
      this.bindTooltip(this.record[2]);
      this.bindPopup(cornice, {maxWidth: this.record[7]});
    }
  });

  // Leaflet.markercluster 1.5.3, quando aggiunge i marcatori in più pezzi (oltre
  // chunkInterval, 200 ms), lascia vuoti i limiti di molti cluster: allora
  // zoomToShowLayer e il clic su un cluster falliscono. Dopo l'ultimo pezzo, e
  // prima del ricalcolo con cui la libreria lo chiude, si segnano da ricalcolare
  // tutti i cluster: il ricalcolo li rifà tutti.
  function rifaiLimiti(gruppoCluster) {
    var pila = [gruppoCluster._topClusterLevel];
    while (pila.length) {
      var k = pila.pop();
      k._boundsNeedUpdate = true;
      for (var i = 0; i < k._childClusters.length; i++) pila.push(k._childClusters[i]);
    }
  }

  // Ogni cluster riceve tutti i suoi marcatori in un solo addLayers.
  var attese = [];
  var gruppi = dati.gruppi.map(function (g) {
    var gruppo = L.featureGroup();
    if (g[1]) gruppo.addTo(mappa);
    var cluster = g[2].map(function (records) {
      var fine;
      attese.push(new Promise(function (risolvi) { fine = risolvi; }));
      var aPezzi = false;
      var c = L.markerClusterGroup({chunkedLoading: true, zoomToBoundsOnClick: false, spiderfyOnMaxZoom: false,
                                    chunkProgress: function (fatti, totale) {
        if (fatti < totale) {
          aPezzi = true;
          return;
        }
        if (aPezzi) rifaiLimiti(c);
        aPezzi = false;
        fine();
      }});
      gruppo.addLayer(c);
      // Clic o Invio su un cluster: striscia o zoom (cliccaCluster).
      c.on('clusterclick clusterkeypress', function (e) {
        if (e.type === 'clusterkeypress' && !(e.originalEvent && e.originalEvent.keyCode === 13)) return;
        cliccaCluster(e.layer);
      });
      // I marcatori anche per anno, per il filtro degli anni.
      var marcatori = new Array(records.length);
      c.perAnno = {};
      for (var i = 0; i < records.length; i++) {
        var m = marcatori[i] = new MarcatoreFoto(records[i]);
        m.cluster = c;
        var anno = records[i][8] || 0;
        (c.perAnno[anno] || (c.perAnno[anno] = [])).push(m);
      }
      c.addLayers(marcatori);
      if (!g[1]) fine();
      return c;
    });
    return {nome: g[0], gruppo: gruppo, cluster: cluster, area: g[3], records: g[2]};
  });

  var selettore = null;
  if (dati.selettore) {
    selettore = L.control.layers(null, null, {collapsed: dati.selettore.compresso});
    livelli.forEach(function (l) { selettore.addBaseLayer(l.livello, l.nome); });
    gruppi.forEach(function (g) { selettore.addOverlay(g.gruppo, g.nome); });
    selettore.addTo(mappa);
  }

  var percorsi = (dati.percorsi || []).map(function (piatto) {
    var posizioni = [];
    for (var i = 0; i + 1 < piatto.length; i += 2) posizioni.push([piatto[i], piatto[i + 1]]);
    return L.polyline(posizioni, {className: 'linea-viaggio', color: '#e4572e', weight: 4, opacity: 0.9,
                                  interactive: false});
  });
  var percorsoMostrato = null;

  new (L.Control.extend({
    options: {position: 'topleft'},
    onAdd: function () {
      var barra = L.DomUtil.create('div', 'leaflet-bar controllo-tutte');
      var a = L.DomUtil.create('a', '', barra);
      a.href = '#';
      a.title = 'Mostra tutte le foto';
      a.setAttribute('role', 'button');
      a.setAttribute('aria-label', 'Mostra tutte le foto');
      a.innerHTML = '<svg viewBox="0 0 20 20" width="18" height="18" aria-hidden="true"><path d="M3 8V3h5M12 3h5v5' +
        'M17 12v5h-5M8 17H3v-5" fill="none" stroke="#333" stroke-width="2"/></svg>';
      L.DomEvent.disableClickPropagation(barra);
      L.DomEvent.on(a, 'click', function (e) {
        L.DomEvent.preventDefault(e);
        inquadra(limiti(gruppi));
      });
      return barra;
    }
  }))().addTo(mappa);

  var filtroAnni = aggiungiFiltroAnni();
  var striscia = null;

  var pannelloPronto = new Promise(function (risolvi) {
    if (document.readyState === 'loading')
      document.addEventListener('DOMContentLoaded', function () { collegaPannello(); risolvi(); });
    else {
      collegaPannello();
      risolvi();
    }
  });

  // Il mondo si disegna dopo i marcatori, nel compito successivo: i marcatori
  // arrivano prima, e un attimo dopo i contorni sotto di loro. mondo si risolve col
  // momento (performance.now) in cui contorni e paesi visitati sono sulla mappa.
  var marcatoriPronti = Promise.all(attese);
  var mondo = marcatoriPronti.then(function () {
    return new Promise(function (risolvi) {
      setTimeout(function () {
        contorni = disegnaContorni(typeof CONTORNI_PAESI === 'undefined' ? null : CONTORNI_PAESI);
        visitati = contorni && paesiVisitati(contorni.paesi);
        if (visitati && selettore) selettore.addOverlay(visitati, 'Paesi visitati');
        window.mappaFoto.contorni = contorni && contorni.livello;
        window.mappaFoto.visitati = visitati;
        risolvi(performance.now());
      }, 0);
    });
  });

  window.mappaFoto = {mappa: mappa, livelli: livelli, gruppi: gruppi, contorni: null, visitati: null,
                      percorsi: percorsi, filtroAnni: filtroAnni, mondo: mondo,
                      striscia: function () { return striscia; },
                      pronta: Promise.all([marcatoriPronti, pannelloPronto]).then(function () {
                        return performance.now();
                      })};

  // --- Contorni dei paesi ---------------------------------------------------

  // Decodifica gli archi (varint zigzag, cinque bit per carattere base64url,
  // il sesto dice "continua"; numero di punti, primo punto, poi differenze) e
  // disegna ogni paese, riempito, in un pane sotto quello delle tile, su canvas.
  function disegnaContorni(c) {
    if (!c) return null;
    var ALFABETO = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
    var valore = {};
    for (var k = 0; k < ALFABETO.length; k++) valore[ALFABETO.charCodeAt(k)] = k;
    var testo = c.archi, pos = 0;
    function intero() {
      var z = 0, peso = 1, v;
      do {
        v = valore[testo.charCodeAt(pos++)];
        z += (v & 31) * peso;
        peso *= 32;
      } while (v >= 32);
      return z % 2 ? -(z + 1) / 2 : z / 2;
    }
    var archi = [];
    while (pos < testo.length) {
      var n = intero(), x = 0, y = 0, punti = new Array(n);
      for (var i = 0; i < n; i++) {
        x += intero();
        y += intero();
        punti[i] = L.latLng(y / c.scala, x / c.scala);
      }
      archi.push(punti);
    }
    function anello(riferimenti) {
      var esito = [];
      riferimenti.forEach(function (r) {
        var punti = r >= 0 ? archi[r] : archi[~r].slice().reverse();
        for (var i = esito.length ? 1 : 0; i < punti.length; i++) esito.push(punti[i]);
      });
      return esito;
    }
    var pane = mappa.createPane('contorni');
    pane.style.zIndex = 150;  // sotto le tile (200)
    // Tutti i paesi in un solo poligono multiplo: un solo oggetto da proiettare e
    // disegnare a ogni zoom.
    var paesi = {}, tutti = [];
    Object.keys(c.paesi).forEach(function (cc) {
      paesi[cc] = c.paesi[cc].map(function (p) { return p.map(anello); });
      tutti.push.apply(tutti, paesi[cc]);
    });
    var livello = L.polygon(tutti, {renderer: L.canvas({pane: 'contorni'}), interactive: false,
                                    color: '#9a9a9a', weight: 0.8, fillColor: '#f2efe9', fillOpacity: 1});
    livello.addTo(mappa);
    return {paesi: paesi, livello: livello};
  }

  // Un paese con foto prende il colore dei suoi marcatori, trasparente, sopra le
  // tile e sotto i marcatori; passandoci sopra si leggono nome e conteggio.
  function paesiVisitati(contorniPaesi) {
    var disegno = L.canvas();
    var livello = L.layerGroup();
    gruppi.forEach(function (g) {
      if (!g.area || !contorniPaesi[g.area[0]]) return;
      var poligono = L.polygon(contorniPaesi[g.area[0]], {renderer: disegno, color: g.area[1], weight: 1,
                                                          opacity: 0.8, fillColor: g.area[1], fillOpacity: 0.35});
      poligono.bindTooltip(g.nome, {sticky: true});
      poligono.paese = g.area[0];
      livello.addLayer(poligono);
    });
    if (!livello.getLayers().length) return null;
    livello.addTo(mappa);
    return livello;
  }

  // --- Inquadrature ---------------------------------------------------------

  // Quanto della mappa coprono i controlli in alto e il pannello: il pannello
  // si evita di lato se accanto resta posto per un popup, altrimenti dal basso.
  function margini() {
    var r = mappa.getContainer().getBoundingClientRect();
    var m = {alto: 10, basso: 10, sinistra: 10, destra: 10};
    var controlli = mappa.getContainer().querySelectorAll('.leaflet-top .leaflet-control');
    for (var i = 0; i < controlli.length; i++)
      m.alto = Math.max(m.alto, controlli[i].getBoundingClientRect().bottom - r.top + 10);
    var pannello = trovaPannello();
    if (pannello) {
      var p = pannello.getBoundingClientRect();
      if (r.right - p.right >= 380) m.sinistra = Math.max(m.sinistra, p.right - r.left + 10);
      else if (r.bottom - p.top < r.height / 2) m.basso = Math.max(m.basso, r.bottom - p.top + 10);
    }
    return m;
  }

  function inquadra(limite) {
    if (!limite || !limite.isValid()) return;
    var m = margini();
    mappa.fitBounds(limite, {paddingTopLeft: [m.sinistra, m.alto], paddingBottomRight: [m.destra, m.basso],
                             maxZoom: 15});
  }

  // I limiti delle foto dei gruppi dati, dai record: valgono anche per i marcatori
  // chiusi nei cluster o nei gruppi nascosti.
  function limiti(elenco) {
    var limite = L.latLngBounds([]);
    elenco.forEach(function (g) {
      g.records.forEach(function (records) {
        for (var i = 0; i < records.length; i++) limite.extend([records[i][0], records[i][1]]);
      });
    });
    return limite;
  }

  function mostraPercorso(indice) {
    if (percorsoMostrato) percorsoMostrato.remove();
    percorsoMostrato = percorsi[indice];
    percorsoMostrato.addTo(mappa);
    inquadra(percorsoMostrato.getBounds());
  }

  function mostraPaese(g) {
    if (!mappa.hasLayer(g.gruppo)) g.gruppo.addTo(mappa);
    inquadra(limiti([g]));
  }

  // --- Striscia delle anteprime di un cluster -------------------------------

  var MASSIMO_STRISCIA = 50;

  // Un cluster piccolo, o qualunque cluster all'ultimo zoom, apre la striscia
  // delle sue foto; uno più grande si allarga come prima.
  function cliccaCluster(k) {
    if (k.getChildCount() <= MASSIMO_STRISCIA || mappa.getZoom() >= mappa.getMaxZoom()) apriStriscia(k.getAllChildMarkers());
    else k.zoomToBounds();
  }

  // La sorgente dell'anteprima è quella dell'immagine nel frammento del popup.
  function sorgenteAnteprima(record) {
    var trovata = /<img src="([^"]*)"/.exec(frammento(record));
    if (!trovata) return '';
    var d = document.createElement('textarea');
    d.innerHTML = trovata[1];
    return d.value;
  }

  // Le anteprime del cluster dalla più recente (quelle senza data in fondo), con
  // la data sotto. Si decodificano solo quelle che entrano in vista. Clic (o
  // tocco, o Invio) apre il popup della foto; le frecce spostano la scelta,
  // Escape chiude.
  function apriStriscia(marcatori) {
    chiudiStriscia();
    var voci = marcatori.slice().sort(function (a, b) { return b.record[12] - a.record[12]; });
    var elemento = L.DomUtil.create('div', 'striscia-foto', mappa.getContainer());
    elemento.setAttribute('role', 'listbox');
    elemento.setAttribute('aria-label', voci.length + ' foto');
    L.DomEvent.disableClickPropagation(elemento);
    L.DomEvent.disableScrollPropagation(elemento);
    var osservatore = new IntersectionObserver(function (viste) {
      viste.forEach(function (v) {
        if (!v.isIntersecting) return;
        v.target.src = v.target.getAttribute('data-src');
        osservatore.unobserve(v.target);
      });
    }, {root: elemento, rootMargin: '0px 120px'});
    var pulsanti = voci.map(function (m, i) {
      var b = L.DomUtil.create('button', 'voce-striscia', elemento);
      b.type = 'button';
      b.setAttribute('role', 'option');
      b.setAttribute('aria-selected', 'false');
      b.title = new DOMParser().parseFromString(m.record[2], 'text/html').body.textContent;
      var img = L.DomUtil.create('img', '', b);
      img.alt = '';
      img.setAttribute('data-src', sorgenteAnteprima(m.record));
      osservatore.observe(img);
      L.DomUtil.create('span', 'data-striscia', b).textContent = m.record[11] || 'senza data';
      L.DomEvent.on(b, 'click', function () {
        scegli(i);
        apriPopupDi(m);
      });
      return b;
    });
    function scegli(i) {
      if (striscia.scelta >= 0) pulsanti[striscia.scelta].setAttribute('aria-selected', 'false');
      striscia.scelta = i;
      pulsanti[i].setAttribute('aria-selected', 'true');
      pulsanti[i].focus({preventScroll: true});
      pulsanti[i].scrollIntoView({block: 'nearest', inline: 'nearest'});
    }
    function tasto(e) {
      if (e.key === 'Escape') chiudiStriscia();
      else if (e.key === 'ArrowRight') scegli(Math.min(striscia.scelta + 1, pulsanti.length - 1));
      else if (e.key === 'ArrowLeft') scegli(Math.max(striscia.scelta - 1, 0));
      else return;
      e.preventDefault();
    }
    document.addEventListener('keydown', tasto);
    striscia = {elemento: elemento, voci: voci, scelta: -1, chiudi: function () {
      document.removeEventListener('keydown', tasto);
      osservatore.disconnect();
      elemento.remove();
    }};
    scegli(0);
  }

  function chiudiStriscia() {
    if (!striscia) return;
    striscia.chiudi();
    striscia = null;
  }

  function apriPopupDi(m) {
    m.cluster.zoomToShowLayer(m, function () { m.openPopup(); });
  }

  // --- Filtro degli anni -----------------------------------------------------

  // Un pulsante per ogni anno con foto datate, dal più recente, più "senza data":
  // ognuno mostra e nasconde le sue foto in tutti i gruppi. Toglie marcatori dai
  // cluster e li rimette, senza cambiare gruppi, conteggi o pannello. Con un
  // solo insieme di foto non c'è nulla da filtrare e il controllo non compare.
  function aggiungiFiltroAnni() {
    var conteggi = {};
    gruppi.forEach(function (g) {
      g.records.forEach(function (records) {
        for (var i = 0; i < records.length; i++) conteggi[records[i][8] || 0] = (conteggi[records[i][8] || 0] || 0) + 1;
      });
    });
    var anni = Object.keys(conteggi).map(Number).sort(function (a, b) { return b - a; });
    if (anni.length < 2) return null;
    var mostrati = {};
    // In basso a destra; su uno schermo stretto, dove lì c'è il pannello, in alto.
    var controllo = L.control({position: mappa.getContainer().clientWidth < STRETTO ? 'topright' : 'bottomright'});
    controllo.onAdd = function () {
      var barra = L.DomUtil.create('div', 'leaflet-bar filtro-anni');
      barra.setAttribute('role', 'group');
      barra.setAttribute('aria-label', 'Anni delle foto');
      anni.forEach(function (anno) {
        mostrati[anno] = true;
        var b = L.DomUtil.create('button', '', barra);
        b.type = 'button';
        b.textContent = anno ? String(anno) : 'senza data';
        b.title = conteggi[anno] + ' foto';
        b.setAttribute('aria-pressed', 'true');
        L.DomEvent.on(b, 'click', function () {
          mostrati[anno] = !mostrati[anno];
          b.setAttribute('aria-pressed', String(mostrati[anno]));
          gruppi.forEach(function (g) {
            g.cluster.forEach(function (c) {
              var m = c.perAnno[anno];
              if (!m) return;
              if (mostrati[anno]) c.addLayers(m);
              else c.removeLayers(m);
            });
          });
        });
      });
      L.DomEvent.disableClickPropagation(barra);
      L.DomEvent.disableScrollPropagation(barra);
      return barra;
    };
    controllo.addTo(mappa);
    return {anni: anni, mostrati: mostrati};
  }

  // --- Pannello -------------------------------------------------------------

  // Un elemento del pannello diventa un pulsante: Tab lo raggiunge, Invio e
  // Spazio fanno quel che fa il clic.
  function pulsante(elemento, etichetta, azione) {
    elemento.setAttribute('role', 'button');
    elemento.setAttribute('tabindex', '0');
    if (etichetta) elemento.setAttribute('aria-label', etichetta);
    if (azione) elemento.addEventListener('click', azione);
    elemento.addEventListener('keydown', function (e) {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      elemento.click();
    });
  }

  // Il pannello è l'elemento che contiene le intestazioni: ognuna apre e chiude
  // la lista che la segue, prima quella dei paesi e poi quella dei viaggi.
  function trovaPannello() {
    var intestazione = document.querySelector('.intestazione');
    return intestazione && intestazione.parentElement;
  }

  function testoRiga(riga) {
    return riga.textContent.replace(/\s+/g, ' ').trim();
  }

  // Le righe si trovano per posizione: le righe dei paesi sono nell'ordine dei
  // gruppi che hanno un paese, quelle dei viaggi nell'ordine dei percorsi.
  function collegaPannello() {
    var pannello = trovaPannello();
    if (!pannello) return;
    var intestazioni = pannello.querySelectorAll('.intestazione');
    var liste = Array.prototype.map.call(intestazioni, function (i) { return i.nextElementSibling; });
    Array.prototype.forEach.call(intestazioni, function (intestazione, i) {
      var lista = liste[i];
      var aggiorna = function () {
        intestazione.setAttribute('aria-expanded', String(!lista.classList.contains('nascosta')));
      };
      lista.setAttribute('role', 'list');
      intestazione.setAttribute('aria-controls', lista.id);
      pulsante(intestazione, null, aggiorna);
      aggiorna();
    });
    var gruppiPaese = gruppi.filter(function (g) { return g.area; });
    var righePaesi = liste[0] ? liste[0].children : [];
    if (righePaesi.length === gruppiPaese.length)
      Array.prototype.forEach.call(righePaesi, function (riga, i) {
        riga.classList.add('riga-mappa');
        pulsante(riga, 'Mostra sulla mappa: ' + testoRiga(riga), function () { mostraPaese(gruppiPaese[i]); });
      });
    var righeViaggi = liste[1] ? liste[1].children : [];
    if (righeViaggi.length === percorsi.length)
      Array.prototype.forEach.call(righeViaggi, function (riga, i) {
        riga.classList.add('riga-mappa');
        pulsante(riga, 'Mostra il viaggio sulla mappa: ' + testoRiga(riga), function () { mostraPercorso(i); });
      });
    // Su uno schermo stretto il pannello parte chiuso (si chiudono le liste
    // aperte) e sale sopra l'attribuzione, che lì va su più righe.
    if (mappa.getContainer().clientWidth < STRETTO) {
      Array.prototype.forEach.call(intestazioni, function (intestazione, i) {
        if (!liste[i].classList.contains('nascosta')) intestazione.click();
      });
      var attribuzione = mappa.getContainer().querySelector('.leaflet-control-attribution');
      if (attribuzione) pannello.style.bottom = Math.max(24, attribuzione.offsetHeight + 8) + 'px';
    }
  }
})();
