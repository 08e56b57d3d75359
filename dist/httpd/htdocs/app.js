// The web view's shared words and helpers.  Every text from routers and
// base.db goes into the page as text (textContent), never as HTML.
"use strict";

const quellin = (() => {
  const english = (navigator.languages && navigator.languages.length ? navigator.languages[0] : navigator.language || "")
    .toLowerCase().startsWith("en");
  const words = {
    fleet: ["装置一覧", "Fleet"],
    syslog: ["Syslog 検索", "Syslog search"],
    name: ["装置名", "Name"],
    address: ["IP アドレス", "Address"],
    model: ["機種", "Model"],
    version: ["ファームウェア", "Firmware"],
    verdict: ["判定", "Verdict"],
    inventoryTime: ["棚卸し日時", "Inventory"],
    backup: ["最終バックアップ", "Last backup"],
    drift: ["差異", "Drift"],
    lastLine: ["最新の操作ログ", "Last log line"],
    all: ["(すべて)", "(all)"],
    filterName: ["装置名で絞り込み", "Filter by name"],
    filterModel: ["機種で絞り込み", "Filter by model"],
    registration: ["登録内容", "Registration"],
    configFile: ["構成定義ファイル", "Configuration file"],
    lastConfig: ["最終構成定義反映", "Last configuration"],
    lastFirmware: ["最終ファームウェア更新", "Last firmware update"],
    lastLog: ["最終ログ収集", "Last log collection"],
    history: ["構成定義の履歴", "Configuration history"],
    time: ["日時", "Time"],
    commit: ["版", "Version"],
    added: ["追加行", "Added"],
    removed: ["削除行", "Removed"],
    showDiff: ["差分", "Diff"],
    storedDrift: ["構成定義ファイルとの差異", "Drift from the registered file"],
    noDrift: ["差異はありません。", "No drift."],
    logTail: ["操作ログ (末尾)", "Operation log (tail)"],
    daySyslog: ["過去 1 日の syslog", "Syslog of the last day"],
    router: ["ルータ", "Router"],
    level: ["レベル", "Level"],
    text: ["メッセージ", "Message"],
    search: ["検索", "Search"],
    since: ["開始", "From"],
    until: ["終了", "To"],
    counts: ["件数", "Counts"],
    none: ["該当なし", "Nothing found"],
    same: ["一致", "same"],
    differs: ["差異あり", "differs"],
    failed: ["失敗", "failed"],
    done: ["成功", "done"],
    "up-to-date": ["最新", "up to date"],
    "update-available": ["更新あり", "update available"],
    downgrade: ["ダウングレード", "downgrade"],
    gated: ["更新対象外 (旧機種)", "not updated (legacy model)"],
    "no-image": ["ソフトウェアなし", "no image"],
    "login-failed": ["ログイン失敗", "login failed"],
    unreachable: ["接続不可", "unreachable"],
    "not-asked": ["未取得", "not asked"],
    "": ["未取得", "not asked"],
  };
  const t = (key) => (words[key] || [key, key])[english ? 1 : 0];

  // An element with its text; children may follow.
  const el = (tag, text, attrs) => {
    const e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = String(text);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    return e;
  };

  const getJson = async (url) => {
    // From the origin alone: a page opened as http://user:pass@host/ would
    // otherwise resolve the address with the credentials, which fetch refuses.
    const answer = await fetch(new URL(url, location.origin), { credentials: "same-origin", cache: "no-store" });
    if (!answer.ok) throw new Error(url + ": " + answer.status);
    return answer.json();
  };

  const localTime = (iso) => (iso ? iso.replace("T", " ").replace(/[+-]\d\d:\d\d$/, "") : "");

  // Fills every element with data-word from the words.
  const translate = () => {
    document.documentElement.lang = english ? "en" : "ja";
    for (const e of document.querySelectorAll("[data-word]")) e.textContent = t(e.dataset.word);
    for (const e of document.querySelectorAll("[data-placeholder]")) e.placeholder = t(e.dataset.placeholder);
  };

  // A table whose headings sort it: columns [{key, word}], rows of objects.
  const sortableTable = (table, columns, rows, renderRow) => {
    let sortKey = null, up = true;
    const head = el("tr");
    for (const c of columns) {
      const th = el("th", t(c.word), { "data-key": c.key });
      th.addEventListener("click", () => {
        up = sortKey === c.key ? !up : true;
        sortKey = c.key;
        draw();
      });
      head.append(th);
    }
    const body = el("tbody");
    table.replaceChildren(el("thead"), body);
    table.tHead.append(head);
    let shown = rows;
    const draw = () => {
      for (const th of head.children) th.className = th.dataset.key === sortKey ? (up ? "sorted-up" : "sorted-down") : "";
      const sorted = sortKey === null ? shown : [...shown].sort((a, b) => {
        const x = String(a[sortKey] ?? ""), y = String(b[sortKey] ?? "");
        return (up ? 1 : -1) * x.localeCompare(y, undefined, { numeric: true });
      });
      body.replaceChildren(...sorted.map(renderRow));
    };
    draw();
    return { show(filtered) { shown = filtered; draw(); } };
  };

  // A unified diff with its added and removed lines coloured.
  const diffBlock = (text) => {
    const pre = el("pre", null, { class: "diff" });
    for (const line of String(text).split("\n")) {
      const cls = line.startsWith("+++") || line.startsWith("---") ? "" :
        line.startsWith("+") ? "added" : line.startsWith("-") ? "removed" : line.startsWith("@@") ? "hunk" : "";
      pre.append(el("span", line, cls ? { class: cls } : {}));
    }
    return pre;
  };

  return { t, el, getJson, localTime, translate, sortableTable, diffBlock, english };
})();
