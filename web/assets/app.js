"use strict";
// The page's drawing: the now page and the plots, from the JSON of /api/now and /api/series,
// every text from the archive put in as text, never as markup. The readings, their units and
// their labels in the page's language come with the JSON; this file holds the layout.
(function () {
  const page = document.body.dataset;
  const TEXTS = {
    en: {
      rain_hour: "Rain per hour", rain_day: "Rain per day",
      power: "Power", batteries: "batteries", mains: "mains",
      low_battery: "LOW BATTERY", reading: "Reading", value: "Value", time: "Time", age: "Age",
      station_clock: "by the station's clock",
      missing: "--", out_of_range: "out of range", beacons: "Last beacons", links: "Links",
      notices: "Lasting notices", none: "none", stale: "The newest record is {age} old: meteobcn may be stopped.",
      stopped: "No beacon for {age}.", nobeacon: "No beacon in the archive.", empty: "The archive holds no observation yet.",
      callsign: "Callsign", comment: "Comment", header: "Position header", nocall: "no callsign yet",
      temperature: "Temperature and dew point", humidity: "Humidity", pressure: "Pressure",
      wind: "Wind speed and gusts", direction: "Wind direction", rain: "Rain rate", rain_totals: "Rain",
      compass: ["N", "E", "S", "W", "N"],
      min: "min", max: "max", mean: "mean", updated: "Updated {age} ago", from: "from", to: "to",
      current: "Now", feels: "Wind chill {chill}, dew point {dew}", change3h: "{change} mb in 3 h",
      today: "Today", high: "High", low: "Low", at: "at", gust_from: "from {point}",
      rain_today: "Today", rain_yesterday: "Yesterday", rain_month: "This month", rain_year: "This year",
      rain_hour_past: "Rain, last hour", rain_today_tile: "Rain today", station_extremes: "The station's own minima and maxima", where: "Station",
      map: "Map at this position", position: "Position",
      health: "The station's health", station_link: "Station", sending: "sending", silent: "silent for {minutes} min",
      frames_hour: "Frames in the last hour", frames: "{good} good, {bad} with a bad checksum",
      links_up: "{up} of {all} up", last_beacon: "Last beacon", beacon_age: "{age} ago, one every {minutes} min",
      points: ["N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE", "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"],
    },
    it: {
      rain_hour: "Pioggia oraria", rain_day: "Pioggia giornaliera",
      power: "Alimentazione", batteries: "batterie", mains: "alimentatore",
      low_battery: "BATTERIA SCARICA", reading: "Misura", value: "Valore", time: "Ora", age: "Età",
      station_clock: "secondo l'orologio della stazione",
      missing: "--", out_of_range: "fuori scala", beacons: "Ultimi beacon", links: "Collegamenti",
      notices: "Avvisi in corso", none: "nessuno", stale: "Il dato più recente ha {age}: meteobcn potrebbe essere fermo.",
      stopped: "Nessun beacon da {age}.", nobeacon: "Nessun beacon nell'archivio.", empty: "L'archivio non ha ancora osservazioni.",
      callsign: "Nominativo", comment: "Commento", header: "Intestazione di posizione", nocall: "nessun nominativo",
      temperature: "Temperatura e punto di rugiada", humidity: "Umidità", pressure: "Pressione",
      wind: "Vento e raffiche", direction: "Direzione del vento", rain: "Intensità pioggia", rain_totals: "Pioggia",
      compass: ["N", "E", "S", "O", "N"],
      min: "min", max: "max", mean: "media", updated: "Aggiornato {age} fa", from: "da", to: "a",
      current: "Adesso", feels: "Raffreddamento vento {chill}, punto di rugiada {dew}", change3h: "{change} mb in 3 ore",
      today: "Oggi", high: "Massima", low: "Minima", at: "alle", gust_from: "da {point}",
      rain_today: "Oggi", rain_yesterday: "Ieri", rain_month: "Questo mese", rain_year: "Quest'anno",
      rain_hour_past: "Pioggia, ultima ora", rain_today_tile: "Pioggia di oggi", station_extremes: "Minime e massime della stazione", where: "Stazione",
      map: "Mappa in questa posizione", position: "Posizione",
      health: "Lo stato della stazione", station_link: "Stazione", sending: "trasmette", silent: "muta da {minutes} min",
      frames_hour: "Trame nell'ultima ora", frames: "{good} buone, {bad} con checksum errato",
      links_up: "{up} su {all} attivi", last_beacon: "Ultimo beacon", beacon_age: "{age} fa, uno ogni {minutes} min",
      points: ["N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE", "S", "SSO", "SO", "OSO", "O", "ONO", "NO", "NNO"],
    },
  };
  const T = TEXTS[page.lang] || TEXTS.en;
  const locale = page.lang === "it" ? "it-IT" : "en-GB";
  const SVG = "http://www.w3.org/2000/svg";
  const PLOTS = [
    { id: "temperature", series: ["outdoor_temp_c", "outdoor_dew_point_c"] },
    { id: "humidity", series: ["outdoor_humidity_pct"] },
    { id: "pressure", series: ["pressure_hpa"] },
    { id: "wind", series: ["wind_speed_mps", "gust_speed_mps"], fromZero: true },
    { id: "direction", direction: true },
    { id: "rain", series: ["rain_rate_mm_h"], fromZero: true },
    { id: "rain_totals", bars: true },
  ];

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function svg(tag, attributes) {
    const e = document.createElementNS(SVG, tag);
    for (const [name, value] of Object.entries(attributes || {})) e.setAttribute(name, value);
    return e;
  }
  function when(ms) { return new Date(ms).toLocaleString(locale); }
  // "MM-DD HH:MM" by the station's clock, which keeps no year: shown as it stands, in no time zone.
  function stationTime(text) {
    const [month, day, hour, minute] = text.split(/[- :]/).map(Number);
    return new Date(Date.UTC(2000, month - 1, day, hour, minute))
      .toLocaleString(locale, { timeZone: "UTC", day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });
  }
  function age(ms, now) {
    const s = Math.max(0, Math.round((now - ms) / 1000));
    if (s < 120) return s + " s";
    if (s < 7200) return Math.round(s / 60) + " min";
    if (s < 172800) return Math.round(s / 3600) + " h";
    return Math.round(s / 86400) + " d";
  }
  function number(value) {
    return value === null ? T.missing : value.toLocaleString(locale, { maximumFractionDigits: 1, useGrouping: false });
  }
  async function json(url) {
    const response = await fetch(url, { cache: "no-store" });
    if (!response.ok) throw new Error(await response.text());
    return response.json();
  }
  function problem(message) {
    const box = document.getElementById("problem");
    box.textContent = message;
    box.hidden = !message;
  }

  function table(head, rows) {
    const t = element("table");
    const tr = element("tr");
    for (const h of head) tr.appendChild(element("th", "", h));
    t.appendChild(tr);
    for (const row of rows) t.appendChild(row);
    return t;
  }
  function row(cells, id) {
    const tr = element("tr");
    if (id) tr.id = id;
    for (const c of cells) tr.appendChild(c instanceof Node ? c : element("td", "", c));
    return tr;
  }

  function point(degrees) { return T.points[Math.round(degrees / 22.5) % 16]; }
  function clock(ms) { return new Date(ms).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" }); }
  // A reading's value with its unit, its state when it has none; data-value holds the figure.
  function shownValue(r, states, tag, className) {
    const e = element(tag || "span", className || "value");
    e.id = "reading-" + r.name;
    e.dataset.value = r.value === null ? "" : String(r.value);
    e.textContent = r.value === null ? (states[r.name] === "out_of_range" ? T.out_of_range : T.missing)
                                     : number(r.value) + " " + r.unit;
    return e;
  }
  // A small compass: north up, the needle where the wind comes from.
  function compass(degrees) {
    const c = svg("svg", { viewBox: "-12 -12 24 24", width: 44, height: 44, class: "compass", role: "img",
                           "aria-label": point(degrees) + " " + Math.round(degrees) + "°" });
    c.appendChild(svg("circle", { r: 11, class: "dial" }));
    const needle = svg("polygon", { points: "0,-10 3,2 -3,2", class: "needle", transform: `rotate(${degrees})` });
    c.appendChild(needle);
    return c;
  }
  function tile(list, label, content) {
    const group = element("div");
    group.appendChild(element("dt", "", label));
    const dd = element("dd");
    for (const part of content) dd.appendChild(part instanceof Node ? part : document.createTextNode(part));
    group.appendChild(dd);
    list.appendChild(group);
    return dd;
  }

  // The station's health at a glance: the figures of its telemetry that the archive holds.
  function healthPanel(now) {
    const h = now.health;
    const panel = element("section", "health");
    panel.appendChild(element("h2", "", T.health));
    const tiles = element("dl", "tiles");
    tile(tiles, T.station_link, [element("span", h.station_sending ? "ok" : "problem", h.station_sending ? T.sending
      : T.silent.replace("{minutes}", h.minutes_since_set === null ? T.missing : h.minutes_since_set))]).id = "health-station";
    tile(tiles, T.frames_hour, [h.frames_hour === null ? T.missing
      : T.frames.replace("{good}", h.frames_hour.good).replace("{bad}", h.frames_hour.bad)]).id = "health-frames";
    const o = now.observation;
    if (o) tile(tiles, T.power, [(o.on_batteries ? T.batteries : T.mains) + (o.low_battery ? " " + T.low_battery : "")]).id = "health-power";
    const up = now.links.filter((l) => l.state === "up").length;
    tile(tiles, T.links, [element("span", up === now.links.length ? "ok" : "problem",
      T.links_up.replace("{up}", up).replace("{all}", now.links.length))]).id = "health-links";
    tile(tiles, T.last_beacon, [now.beacons.length === 0 ? T.none : T.beacon_age.replace("{age}", age(now.beacons[0].at_ms, now.now_ms))
      .replace("{minutes}", now.beacon_minutes)]).id = "health-beacon";
    tile(tiles, T.notices, [element("span", now.notices.length ? "problem" : "ok", String(now.notices.length))]).id = "health-notices";
    panel.appendChild(tiles);
    return panel;
  }

  // One time for the whole page: the newest observation's age, ticking on from the server's clock.
  let updated = null;
  setInterval(() => { if (updated) updated.tick(); }, 1000);

  function renderNow(now) {
    const main = document.getElementById("content");
    main.replaceChildren();
    const marks = [];
    if (now.stale) marks.push(T.stale.replace("{age}", age(now.newest_ms, now.now_ms)));
    if (now.beacons.length === 0) marks.push(T.nobeacon);
    else if (now.beacons_stopped) marks.push(T.stopped.replace("{age}", age(now.beacons[0].at_ms, now.now_ms)));
    for (const mark of marks) main.appendChild(element("p", "mark", mark));

    const o = now.observation;
    if (!o) {
      main.appendChild(element("p", "mark", T.empty));
    } else {
      const states = o.states ? JSON.parse(o.states) : {};
      const r = Object.fromEntries(o.readings.map((x) => [x.name, x]));
      const current = element("section", "current");
      current.appendChild(element("h2", "", T.current));
      const big = element("p", "big");
      big.appendChild(shownValue(r.outdoor_temp_c, states));
      current.appendChild(big);
      const feels = element("p", "feels");
      feels.textContent = T.feels.replace("{chill}", shownValue(r.wind_chill_c, states).textContent)
                                 .replace("{dew}", shownValue(r.outdoor_dew_point_c, states).textContent);
      current.appendChild(feels);
      const tiles = element("dl", "tiles");
      tile(tiles, r.outdoor_humidity_pct.label, [shownValue(r.outdoor_humidity_pct, states)]);
      const change = now.pressure_change_3h;
      const arrow = change === null ? "" : change > 0.5 ? " ↑" : change < -0.5 ? " ↓" : " →";
      tile(tiles, r.pressure_hpa.label, [shownValue(r.pressure_hpa, states), arrow, element("br"),
        element("span", "change", change === null ? "" : T.change3h.replace("{change}", (change > 0 ? "+" : "") + number(change)))]);
      const wind = [shownValue(r.wind_speed_mps, states)];
      if (r.wind_direction_deg.value !== null) {
        wind.push(" " + point(r.wind_direction_deg.value) + " ", compass(r.wind_direction_deg.value));
      }
      tile(tiles, r.wind_speed_mps.label, wind);
      tile(tiles, r.gust_speed_mps.label, [shownValue(r.gust_speed_mps, states)]);
      tile(tiles, r.rain_rate_mm_h.label, [shownValue(r.rain_rate_mm_h, states)]);
      tile(tiles, T.rain_hour_past, [element("span", "rain-last-hour", number(now.rain.last_hour_mm) + " mm")]);
      tile(tiles, T.rain_today_tile, [element("span", "rain-today", number(now.rain.today_mm) + " mm")]);
      tile(tiles, r.forecast.label, [element("span", "forecast", r.forecast.text)]);
      tile(tiles, r.trend.label, [element("span", "trend", r.trend.text)]);
      current.appendChild(tiles);
      main.appendChild(current);

      const today = element("section", "today");
      today.appendChild(element("h2", "", T.today));
      today.appendChild(table([T.reading, T.high, T.low], now.today.extremes.map((x) => {
        const high = element("td", "high", `${number(x.high)} ${x.unit} ${T.at} ${clock(x.high_at)}` +
          (x.direction_deg !== undefined && x.direction_deg !== null ? " " + T.gust_from.replace("{point}", point(x.direction_deg)) : ""));
        high.dataset.value = x.high;
        high.dataset.at = x.high_at;
        const low = element("td", "low", x.low === undefined ? "" : `${number(x.low)} ${x.unit} ${T.at} ${clock(x.low_at)}`);
        if (x.low !== undefined) { low.dataset.value = x.low; low.dataset.at = x.low_at; }
        return row([element("th", "", x.label), high, low], "today-" + x.name);
      })));
      main.appendChild(today);

      const rain = element("section", "rain");
      rain.appendChild(element("h2", "", T.rain_totals));
      const totals = element("dl", "tiles");
      for (const [key, label] of [["today_mm", T.rain_today], ["yesterday_mm", T.rain_yesterday],
                                  ["month_mm", T.rain_month], ["year_mm", T.rain_year]]) {
        const dd = tile(totals, label, [number(now.rain[key]) + " mm"]);
        dd.id = "rain-" + key;
        dd.dataset.value = now.rain[key];
      }
      rain.appendChild(totals);
      main.appendChild(rain);

      // The station's own minima and maxima, each at the time its own clock gave it.
      const station = element("section", "station");
      station.appendChild(element("h2", "", T.station_extremes));
      station.appendChild(table([T.reading, T.value, T.station_clock], o.readings.filter((x) => x.station_time !== undefined).map((x) =>
        row([element("th", "", x.label), shownValue(x, states, "td"),
             element("td", "station-time", x.station_time === null ? T.missing : stationTime(x.station_time))],
            "station-" + x.name))));
      const power = element("p", "power", T.power + ": " + (o.on_batteries ? T.batteries : T.mains) + (o.low_battery ? " " + T.low_battery : ""));
      station.appendChild(power);
      main.appendChild(station);
    }

    main.appendChild(healthPanel(now));

    const id = element("section", "identity");
    const who = now.identity;
    id.appendChild(element("h2", "callsign", who && who.callsign !== null ? who.callsign : T.nocall));
    if (who) {
      id.appendChild(element("p", "comment", who.comment));
      id.appendChild(element("p", "header", who.header));
    }
    if (now.position) {
      const where = element("p", "position", T.position + ": " + now.position.shown + " ");
      const p = now.position;
      const link = element("a", "", T.map);
      link.href = `https://www.openstreetmap.org/?mlat=${p.latitude_deg}&mlon=${p.longitude_deg}#map=13/${p.latitude_deg}/${p.longitude_deg}`;
      link.rel = "noopener noreferrer";
      where.appendChild(link);
      id.appendChild(where);
    }
    main.appendChild(id);

    main.appendChild(element("h2", "", T.beacons));
    const list = element("ol", "beacons");
    for (const b of now.beacons) {
      const li = element("li");
      li.appendChild(element("time", "", when(b.at_ms)));
      li.appendChild(element("code", "", b.line));
      list.appendChild(li);
    }
    main.appendChild(now.beacons.length ? list : element("p", "", T.none));

    main.appendChild(element("h2", "", T.links));
    main.appendChild(now.links.length ? table([T.links, T.value, T.time],
      now.links.map((l) => row([l.subject, l.state + (l.detail ? ": " + l.detail : ""), when(l.at_ms)])))
      : element("p", "", T.none));
    main.appendChild(element("h2", "", T.notices));
    const notices = element("ul", "notices");
    for (const n of now.notices) notices.appendChild(element("li", "", n.subject + ": " + n.detail + " (" + when(n.at_ms) + ")"));
    main.appendChild(now.notices.length ? notices : element("p", "", T.none));
    const line = element("p", "updated");
    const received = Date.now();
    const newest = o ? o.at_ms : now.newest_ms;
    updated = { tick: () => { line.textContent = T.updated.replace("{age}", age(newest, now.now_ms + Date.now() - received)); } };
    updated.tick();
    main.appendChild(line);
  }

  // Axis ticks at round values, 1, 2 or 5 times a power of ten, about `count` of them; the axis
  // runs from the tick below the lowest value to the one above the highest.
  function ticks(low, high, count) {
    if (!(high > low)) { low -= 1; high += 1; }
    const rough = (high - low) / count;
    const power = Math.pow(10, Math.floor(Math.log10(rough)));
    const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= rough);
    const first = Math.floor(low / step + 1e-9) * step, last = Math.ceil(high / step - 1e-9) * step;
    const values = [];
    for (let v = first; v <= last + step / 2; v += step) values.push(Math.round(v / step) * step);
    return { low: first, high: last, values: values, decimals: Math.max(0, -Math.floor(Math.log10(step) + 1e-9)) };
  }
  // Time ticks at round local times: every 3 hours over a day, midnights over a week, every 5th
  // day over a month, the first of each month over a year.
  function timeTicks(data) {
    const out = [];
    const d = new Date(data.from_ms);
    if (data.span === "24h") {
      d.setMinutes(0, 0, 0);
      while (d.getHours() % 3) d.setHours(d.getHours() + 1);
      for (; d.getTime() <= data.to_ms; d.setHours(d.getHours() + 3)) {
        if (d.getTime() >= data.from_ms) out.push([d.getTime(), d.toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" })]);
      }
      return out;
    }
    d.setHours(0, 0, 0, 0);
    if (data.span === "year") d.setDate(1);
    for (; d.getTime() <= data.to_ms; data.span === "year" ? d.setMonth(d.getMonth() + 1) : d.setDate(d.getDate() + 1)) {
      if (d.getTime() < data.from_ms) continue;
      if (data.span === "30d" && d.getDate() % 5) continue;
      out.push([d.getTime(), data.span === "7d" ? d.toLocaleDateString(locale, { weekday: "short", day: "numeric" })
               : data.span === "year" ? d.toLocaleDateString(locale, { month: "short" })
               : d.toLocaleDateString(locale, { day: "numeric", month: "short" })]);
    }
    return out;
  }

  // Every plot of a page has the same margins, so that their time axes line up.
  const MARGIN = { left: 52, right: 12, top: 8, bottom: 24 };
  function drawPlot(spec, data, width) {
    const height = spec.direction ? 160 : 220;
    const x = (t) => MARGIN.left + (t - data.from_ms) / (data.to_ms - data.from_ms) * (width - MARGIN.left - MARGIN.right);
    const figure = element("figure", "plot");
    figure.id = "plot-" + spec.id;
    figure.appendChild(element("figcaption", "", T[spec.id]));
    const chart = svg("svg", { viewBox: `0 0 ${width} ${height}`, width: width, height: height, role: "img",
                               "aria-label": T[spec.id] });
    let values = [];
    for (const name of spec.series || []) values = values.concat(data.series[name].min, data.series[name].max);
    if (spec.bars) values = values.concat(data.rain.mm);
    if (spec.fromZero || spec.bars) values.push(0);
    let low = 0, high = 360, axis = { values: [0, 90, 180, 270, 360], decimals: 0 };
    if (!spec.direction) {
      let lowest = Infinity, highest = -Infinity;
      for (const v of values) if (v !== null) { lowest = Math.min(lowest, v); highest = Math.max(highest, v); }
      if (lowest === Infinity) { lowest = 0; highest = 1; }
      if (spec.fromZero || spec.bars) highest = Math.max(highest, 1);
      axis = ticks(lowest, highest, 5);
      low = axis.low; high = axis.high;
    }
    const y = (v) => MARGIN.top + (high - v) / (high - low) * (height - MARGIN.top - MARGIN.bottom);
    axis.values.forEach((v, i) => {
      chart.appendChild(svg("line", { x1: MARGIN.left, x2: width - MARGIN.right, y1: y(v), y2: y(v), class: "grid" }));
      const label = svg("text", { x: MARGIN.left - 4, y: y(v) + 4, class: "axis tick", "text-anchor": "end", "data-value": v });
      label.textContent = spec.direction ? T.compass[i]
        : v.toLocaleString(locale, { minimumFractionDigits: axis.decimals, maximumFractionDigits: axis.decimals, useGrouping: false });
      chart.appendChild(label);
    });
    for (const [t, text] of timeTicks(data)) {
      chart.appendChild(svg("line", { x1: x(t), x2: x(t), y1: MARGIN.top, y2: height - MARGIN.bottom, class: "grid" }));
      const label = svg("text", { x: x(t), y: height - 6, class: "axis", "text-anchor": "middle" });
      label.textContent = text;
      chart.appendChild(label);
    }
    const legend = element("ul", "legend");
    const addLegend = (name, index, text) => {
      const li = element("li");
      li.appendChild(element("span", "swatch c" + index));
      li.appendChild(element("span", "", (data.labels[name] || T[name]) + " " + text));
      li.dataset.series = name;
      legend.appendChild(li);
    };
    (spec.series || []).forEach((name, index) => {
      const s = data.series[name];
      const group = svg("g", { class: "series c" + index, "data-series": name, "data-points": s.t.length });
      if (s.t.length) {
        const band = s.t.map((t, i) => `${x(t)},${y(s.max[i])}`).concat(s.t.map((t, i) => `${x(t)},${y(s.min[i])}`).reverse());
        group.appendChild(svg("polygon", { points: band.join(" "), class: "band" }));
        group.appendChild(svg("polyline", { points: s.t.map((t, i) => `${x(t)},${y(s.mean[i])}`).join(" "), class: "line" }));
        const lowest = Math.min(...s.min), highest = Math.max(...s.max);
        group.setAttribute("data-min", lowest);
        group.setAttribute("data-max", highest);
        addLegend(name, index, `${T.min} ${number(lowest)} ${T.max} ${number(highest)} ${s.unit}`);
      } else {
        addLegend(name, index, T.missing);
      }
      chart.appendChild(group);
    });
    if (spec.direction) {
      const group = svg("g", { class: "series c2", "data-series": "wind_direction_deg" });
      data.wind_direction_deg.forEach((v, i) => {
        if (v !== null) group.appendChild(svg("circle", { cx: x(data.t[i]), cy: y(v), r: 1.6, class: "point" }));
      });
      group.setAttribute("data-points", group.childNodes.length);
      chart.appendChild(group);
    }
    if (spec.bars) {
      const name = data.rain.bar_ms >= 86400000 ? "rain_day" : "rain_hour";
      const group = svg("g", { class: "series c1", "data-series": "rain", "data-bar-ms": data.rain.bar_ms,
                               "data-points": data.rain.t.length });
      let total = 0;
      data.rain.t.forEach((t, i) => {
        const mm = data.rain.mm[i];
        total += mm;
        // A day bar ends at the next local midnight (23 or 25 hours at a change of summer time).
        const end = name === "rain_day" ? new Date(t).setDate(new Date(t).getDate() + 1) : t + data.rain.bar_ms;
        const x0 = x(Math.max(t, data.from_ms)), x1 = x(Math.min(end, data.to_ms));
        if (mm > 0) group.appendChild(svg("rect", { x: x0, y: y(mm), width: Math.max(1, x1 - x0 - 1), height: y(0) - y(mm), class: "bar" }));
      });
      group.setAttribute("data-total", Math.round(total * 100) / 100);
      chart.appendChild(group);
      addLegend(name, 1, `${number(Math.round(total * 10) / 10)} mm`);
    }
    figure.appendChild(chart);
    if (!spec.direction) figure.appendChild(legend);
    return figure;
  }

  function renderPlots(data, width) {
    const main = document.getElementById("content");
    main.replaceChildren();
    main.appendChild(element("p", "range", `${T.from} ${when(data.from_ms)} ${T.to} ${when(data.to_ms)}`));
    for (const spec of PLOTS) main.appendChild(drawPlot(spec, data, width));
  }

  const lang = "lang=" + encodeURIComponent(page.lang);
  let newest = null;
  async function show(now) {
    if (page.page === "now") {
      renderNow(now);
    } else if (now.newest_ms !== newest) {
      const width = Math.max(300, Math.min(1600, document.getElementById("content").clientWidth));
      renderPlots(await json(`/api/series?span=${encodeURIComponent(page.span)}&width=${Math.max(50, width - 56)}&${lang}`), width);
    }
    newest = now.newest_ms;
  }
  // What was made last is shown: an answer overtaken by a pushed event is dropped.
  let madeAt = 0;
  async function shown(now) {
    try {
      const data = await now;
      if (data.error) throw new Error(data.error);
      if (data.now_ms < madeAt) return;
      madeAt = data.now_ms;
      await show(data);
      problem("");
    } catch (error) {
      problem(error.message);
    }
  }
  // The server pushes what the now page draws as records come; while its stream is down (a proxy
  // that holds it, a server that refused it) the page asks every --refresh seconds instead.
  let pushed = false;
  if (window.EventSource) {
    const events = new EventSource("/api/events?" + lang);
    events.onmessage = (event) => { pushed = true; shown(JSON.parse(event.data)); };
    events.onerror = () => { pushed = false; };
  }
  shown(json("/api/now?" + lang));
  setInterval(() => { if (!pushed) shown(json("/api/now?" + lang)); }, Math.max(1, Number(page.refresh) || 10) * 1000);
})();
