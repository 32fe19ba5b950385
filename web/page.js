// The page around the program: the screen it draws, the keys and the text
// it takes while the screen has the focus, the screen's text for screen
// readers, the clock its delays run by, and what the page says when it
// ends. The program's side of these calls is web_device.cpp.
'use strict';
(() => {
  const body = document.body;
  const room = document.getElementById('room');
  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const view = document.getElementById('view');
  const viewContext = view.getContext('2d', { alpha: false });
  const textLayer = document.getElementById('text');
  const keyboard = document.getElementById('keyboard');
  const said = document.getElementById('said');
  const keyBar = document.getElementById('keys');
  const breakButton = document.getElementById('break');
  const statusLine = document.getElementById('status');
  const download = document.getElementById('download');
  const againButton = document.getElementById('again');
  const errorLine = document.getElementById('error');

  const COLUMNS = 80, ROWS = 25;
  const CELL_WIDTH = canvas.width / COLUMNS, CELL_HEIGHT = canvas.height / ROWS;

  // The clock of the program's delays and of the cursor's blinking: the
  // browser's own, unless one was put here before the page loaded (the
  // tests put one they move themselves, the benchmarks one that keeps a
  // log).
  const clock = window.vaqappClock || {
    now: () => performance.now(),
    after: (ms, run) => setTimeout(run, Math.ceil(ms)),
  };

  // The modifiers of a keydown, packed as web_device.cpp reads them.
  const SHIFT = 1, CTRL = 2, ALT = 4, META = 8, ALT_GRAPH = 16;
  const KEY_TEXT_BYTES = 32;

  let program = null;  // the running program's module, while it runs
  let wakeProgram = null;  // ends the program's wait for a key
  let firstPicture = true;
  let audio = null;

  function wake() {
    const resume = wakeProgram;
    wakeProgram = null;
    if (resume) resume();
  }

  function beep() {
    // The PC speaker's 896 Hz square wave.
    audio = audio || new AudioContext();
    const tone = audio.createOscillator();
    const volume = audio.createGain();
    tone.type = 'square';
    tone.frequency.value = 896;
    volume.gain.value = 0.1;
    tone.connect(volume).connect(audio.destination);
    tone.start();
    tone.stop(audio.currentTime + 0.25);
  }

  // The cursor's blinking, for as long as this program runs.
  function blink(blinking) {
    if (blinking !== program) return;
    const nextMs = blinking._web_blink();
    if (nextMs >= 0) clock.after(nextMs, () => blink(blinking));
  }

  // --- the picture ---

  // The screen's pixels as the program last showed them, on the canvas
  // and here. What the page shows is `view`, a canvas of as many pixels as
  // the device pixels it takes, into which every cell of the picture is
  // drawn alike, in cells of whole device pixels (a whole multiple of the
  // picture's on a desktop, see fit): the browser then scales nothing, and
  // no pixel lands between two device pixels or is lost, whatever the
  // devicePixelRatio.
  const picture = new Uint32Array(canvas.width * canvas.height);
  // Where the picture's columns and rows land in view, as cellMap gives
  // them, and the whole multiple of its size it is drawn at, if it is.
  let placing = null;

  // Pixels 0..count in cells of `cell`, each cell made `deviceCell` device
  // pixels: where each pixel starts, and the pixel each device pixel shows.
  function cellMap(count, cell, deviceCell) {
    const start = new Int32Array(count + 1);
    for (let i = 0; i <= count; ++i)
      start[i] = Math.floor(i / cell) * deviceCell + Math.floor((i % cell) * deviceCell / cell);
    const source = new Int32Array(start[count]);
    for (let i = 0; i < count; ++i) source.fill(i, start[i], start[i + 1]);
    return { start, source };
  }

  function drawView(x, y, width, height) {
    if (!placing) return;
    if (placing.shrunk) {
      // Smaller than the picture: all of it, each device pixel a blend of
      // the pixels it covers, none dropped.
      viewContext.imageSmoothingEnabled = true;
      viewContext.imageSmoothingQuality = 'high';
      viewContext.drawImage(canvas, 0, 0, placing.width, placing.height);
      return;
    }
    if (placing.scale) {
      // The browser's own scaling, exact for a whole multiple, and quick.
      const scale = placing.scale;
      viewContext.imageSmoothingEnabled = false;
      viewContext.drawImage(canvas, x, y, width, height, x * scale, y * scale, width * scale, height * scale);
      return;
    }
    const { columns, rows } = placing;
    const left = columns.start[x], right = columns.start[x + width];
    const top = rows.start[y], bottom = rows.start[y + height];
    const span = right - left;
    if (span <= 0 || bottom <= top) return;
    const image = new ImageData(span, bottom - top);
    const out = new Uint32Array(image.data.buffer);
    for (let row = top, at = 0; row < bottom; ++row, at += span) {
      if (row > top && rows.source[row] === rows.source[row - 1]) {
        out.copyWithin(at, at - span, at);  // the same pixel row again
        continue;
      }
      const from = rows.source[row] * canvas.width;
      for (let column = left; column < right; ++column) out[at + column - left] = picture[from + columns.source[column]];
    }
    viewContext.putImageData(image, left, top);
  }

  function show(pixels, width, height, rectangles) {
    const image = new ImageData(pixels, width, height);
    const words = new Uint32Array(pixels.buffer, pixels.byteOffset, width * height);
    let left = width, top = height, right = 0, bottom = 0;  // all that changed, drawn into view at once
    for (let i = 0; i < rectangles.length; i += 4) {
      const [x, y, w, h] = rectangles.subarray(i, i + 4);
      context.putImageData(image, 0, 0, x, y, w, h);
      for (let row = y; row < y + h; ++row)
        picture.set(words.subarray(row * width + x, row * width + x + w), row * width + x);
      left = Math.min(left, x);
      top = Math.min(top, y);
      right = Math.max(right, x + w);
      bottom = Math.max(bottom, y + h);
    }
    drawView(left, top, right - left, bottom - top);
    if (firstPicture) {
      firstPicture = false;
      performance.mark('vaqapp first picture');
    }
  }

  // --- the screen's text ---

  const rowElements = [];
  const rowsShown = [];
  for (let row = 0; row < ROWS; ++row) rowElements.push(textLayer.appendChild(document.createElement('div')));

  // A row of the text as a screen reader has it: a picture's label first,
  // if it stands on this row, then the words, the runs on a coloured
  // background (the menu's chosen entry) marked.
  function showRow(row, label, line, runs) {
    const element = rowElements[row];
    element.replaceChildren();
    if (label) {
      const picture = element.appendChild(document.createElement('span'));
      picture.setAttribute('role', 'img');
      picture.setAttribute('aria-label', label);
    }
    let at = 0;
    for (const [first, last] of runs) {
      element.append(line.slice(at, first));
      element.appendChild(document.createElement('mark')).textContent = line.slice(first, last + 1);
      at = last + 1;
    }
    element.append(line.slice(at).trimEnd());
  }

  // The rows (80 characters each, a line break after each), the marked runs
  // (row, first and last column each), the pictures' labels (a line a row),
  // what is new to say, the line being typed, and the cursor.
  function text(rows, marked, labels, news, typed, cursorColumn, cursorRow) {
    const lines = rows.split('\n');
    const labelLines = labels.split('\n');
    for (let row = 0; row < ROWS; ++row) {
      const runs = [];
      for (let i = 0; i < marked.length; i += 3)
        if (marked[i] === row) runs.push([marked[i + 1], marked[i + 2]]);
      const shown = labelLines[row] + '\n' + lines[row] + JSON.stringify(runs);
      if (rowsShown[row] !== shown) {
        rowsShown[row] = shown;
        showRow(row, labelLines[row], lines[row], runs);
      }
    }
    typedLine = typed;
    showTypedLine();
    const newLines = news.split('\n').filter(line => line);
    if (newLines.length) {
      said.replaceChildren(...newLines.map(line => {
        const element = document.createElement('div');
        element.textContent = line;
        return element;
      }));
    }
    if (cursorColumn >= 0) {
      cursorCell = [cursorColumn, cursorRow];
      placeKeyboard();
    }
  }

  // The line being typed is the keyboard's text, as in any text field, for
  // a screen reader to echo and read back; the caret at its end. While an
  // input method composes in it, it is the input method's.
  let typedLine = '';
  function showTypedLine() {
    if (composition || keyboard.value === typedLine) return;
    keyboard.value = typedLine;
    keyboard.setSelectionRange(typedLine.length, typedLine.length);
  }

  // The input methods put what they compose where the cursor is.
  let cursorCell = [0, 0];
  let cellBox = [CELL_WIDTH, CELL_HEIGHT];  // a cell's size on the page, in CSS pixels
  function placeKeyboard() {
    Object.assign(keyboard.style, {
      left: `${cursorCell[0] * cellBox[0]}px`, top: `${cursorCell[1] * cellBox[1]}px`,
      width: `${cellBox[0]}px`, height: `${cellBox[1]}px`,
    });
  }

  // --- what the program calls (web_device.cpp) ---

  const page = {
    now: () => clock.now(),
    sleep: ms => new Promise(resolve => clock.after(ms, resolve)),
    input: () => new Promise(resolve => { wakeProgram = resolve; }),
    show,
    text,
    started() {
      body.dataset.program = 'running';
      const starting = program;
      clock.after(0, () => blink(starting));
      // Once main has come to its first wait: the program is not to be
      // called into from inside its own call.
      Promise.resolve().then(tellFocus);
    },
    bell: beep,
    finished(exitCode, messageLine) {
      offerFile();
      ended(`vaqapp ended with ${exitCode}`, messageLine);
    },
  };

  function offerFile() {
    let bytes;
    try {
      bytes = program.FS.readFile('vaqapp.app');
    } catch (missing) {
      return;  // the program ended before it wrote one
    }
    download.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    download.hidden = false;
  }

  // `again` offers a new start, where one can help.
  function ended(text, error, again = true) {
    body.dataset.program = 'ended';
    statusLine.textContent = text;
    errorLine.textContent = error;
    errorLine.hidden = !error;
    breakButton.hidden = true;
    keyBar.hidden = true;
    againButton.hidden = !again;
    program = null;
    fit();
  }

  const FROM_THE_DISK = 'Opened from the disk, the page cannot load its program: serve its folder ' +
                        '(make serve, or any web server) and open it from there.';
  const NO_WEBASSEMBLY = 'This page needs a web browser with WebAssembly, which this one lacks or has turned off.';

  function couldNotStart(failure) {
    if (location.protocol === 'file:') ended('vaqapp could not start', FROM_THE_DISK, false);
    else ended('vaqapp could not start', String(failure));
  }

  function hasWebAssembly() {
    return typeof WebAssembly === 'object' && WebAssembly !== null && typeof WebAssembly.instantiate === 'function';
  }

  // The page's body says how the program is: starting, running or ended.
  function start() {
    body.dataset.program = 'starting';
    statusLine.textContent = '';
    errorLine.hidden = true;
    download.hidden = true;
    if (download.href) URL.revokeObjectURL(download.href);
    download.removeAttribute('href');
    againButton.hidden = true;
    breakButton.hidden = false;
    keyBar.hidden = false;
    fit();
    if (!hasWebAssembly()) {
      ended('vaqapp could not start', NO_WEBASSEMBLY, false);
      return;
    }
    program = {
      page,
      printErr: text => console.warn(text),
      onAbort: what => ended('vaqapp stopped', String(what)),
    };
    createVaqapp(program).catch(couldNotStart);
    // On a touch screen a tap on the screen gives the keyboard the focus and
    // opens the on-screen keyboard; given it here, it would open one unasked.
    if (!phone.matches) keyboard.focus({ preventScroll: true });
  }

  // --- keys and text ---

  function modifiers(event) {
    return (event.shiftKey ? SHIFT : 0) | (event.ctrlKey ? CTRL : 0) | (event.altKey ? ALT : 0) |
           (event.metaKey ? META : 0) | (event.getModifierState('AltGraph') ? ALT_GRAPH : 0);
  }

  // A key by its KeyboardEvent code and key; true when the program takes it.
  function keyDown(code, key, held) {
    if (!program || !program._web_key_down) return false;
    program.stringToUTF8(code, program._web_key_code_text(), KEY_TEXT_BYTES);
    program.stringToUTF8(key, program._web_key_name_text(), KEY_TEXT_BYTES);
    if (!program._web_key_down(held)) return false;
    wake();
    return true;
  }

  // One character of text as the PC's keyboard types it; true when it does.
  function typeCharacter(character) {
    if (!program || !program._web_typed || !program._web_typed(character.codePointAt(0))) return false;
    wake();
    return true;
  }

  // Committed text, character by character.
  function type(text) {
    for (const character of (text || '').normalize('NFC')) typeCharacter(character);
  }

  // An input method's composition, typed as it grows: an on-screen keyboard
  // composes each word as it is typed, and its letters must show as they
  // come. What the input method takes back or changes is taken back with
  // Backspace; what it ends with is what stays. `typed` says which of its
  // characters reached the program (one without a glyph does not).
  let composition = null;  // { characters, typed } while one is open
  let compositionDropped = false;  // the page ended the open one: its last events are stale
  function compose(text) {
    const characters = [...(text || '').normalize('NFC')];
    composition = composition || { characters: [], typed: [] };
    let same = 0;
    while (same < characters.length && characters[same] === composition.characters[same]) ++same;
    const takenBack = composition.typed.splice(same).filter(typed => typed).length;
    for (let i = 0; i < takenBack; ++i) keyDown('Backspace', 'Backspace', 0);
    for (const character of characters.slice(same)) composition.typed.push(typeCharacter(character));
    composition.characters = characters;
  }
  // A key under the screen, tapped while a word is composed, comes after
  // the word: the word stays as typed so far, and the input method starts
  // afresh (emptying the keyboard drops its composition).
  function endComposition() {
    if (!composition) return;
    composition = null;
    compositionDropped = true;
    keyboard.value = '';
    showTypedLine();
  }

  // While the screen has the focus (its keyboard has it), the keys the
  // program takes go to it; every other key is the browser's
  // (browser_keys.h), Tab among them, which leaves the screen. Without the
  // focus every key is the page's and the browser's: what is typed then
  // acts on the control that has the focus, never on the program. Keys
  // that only make text, from an on-screen keyboard or an input method,
  // come as input to the keyboard.
  window.addEventListener('keydown', event => {
    if (!program || document.activeElement !== keyboard) return;
    if (event.isComposing || event.keyCode === 229 || event.key === 'Unidentified' || event.key === 'Process') return;
    if (keyDown(event.code, event.key, modifiers(event))) {
      event.preventDefault();
    } else if (event.key === 'Alt') {
      event.preventDefault();  // or the browser's menu bar takes the focus when Alt is let go
    }
  }, true);

  // The keyboard is a text area that stays empty: what comes into it is
  // handed to the program as keys, a composition as it grows (above).
  keyboard.addEventListener('beforeinput', event => {
    switch (event.inputType) {
      case 'insertCompositionText':
      case 'deleteCompositionText':
      case 'insertFromComposition':
        return;
      case 'insertText':
      case 'insertFromPaste':
      case 'insertFromDrop':
        type(event.data !== null ? event.data : event.dataTransfer && event.dataTransfer.getData('text/plain'));
        break;
      case 'insertLineBreak':
      case 'insertParagraph':
        keyDown('Enter', 'Enter', 0);
        break;
      case 'deleteContentBackward':
        keyDown('Backspace', 'Backspace', 0);
        break;
    }
    if (event.cancelable) event.preventDefault();
  });
  // What an input method starts on is already typed: the line so far, a
  // word of which it may take up again.
  keyboard.addEventListener('compositionstart', event => {
    const characters = [...(event.data || '').normalize('NFC')];
    composition = { characters, typed: characters.map(() => true) };
    compositionDropped = false;
  });
  keyboard.addEventListener('compositionupdate', event => {
    if (!compositionDropped) compose(event.data);
  });
  keyboard.addEventListener('compositionend', event => {
    if (!compositionDropped) compose(event.data);
    composition = null;
    compositionDropped = false;
    setTimeout(showTypedLine);  // once the input method has let go of it
  });
  keyboard.addEventListener('input', event => {
    if (!event.isComposing) showTypedLine();
  });

  // The screen shows whether it has the focus; the program draws its cursor
  // hollow without it.
  function tellFocus(event) {
    // The window's own blur leaves the keyboard the active element.
    const focused = event ? event.type === 'focus' : document.activeElement === keyboard;
    body.classList.toggle('unfocused', !focused);
    if (program && body.dataset.program === 'running') program._web_focus(focused ? 1 : 0);
  }
  keyboard.addEventListener('focus', tellFocus);
  keyboard.addEventListener('blur', tellFocus);
  stage.addEventListener('click', () => keyboard.focus({ preventScroll: true }));

  for (const button of keyBar.querySelectorAll('button')) {
    button.addEventListener('click', () => {
      endComposition();
      keyDown(button.dataset.key, button.dataset.key, 0);
    });
  }
  breakButton.addEventListener('click', () => {
    endComposition();
    if (program && program._web_ctrl_break) {
      program._web_ctrl_break();
      wake();
    }
  });
  // The keys under the screen leave the focus where it was, so that an
  // on-screen keyboard that is up stays up.
  for (const button of [...keyBar.querySelectorAll('button'), breakButton])
    button.addEventListener('mousedown', event => event.preventDefault());
  againButton.addEventListener('click', start);
  // How the keys and the focus go, shown and hidden; a control that Tab
  // can come to harmlessly, as nothing typed on it reaches the program.
  const helpButton = document.getElementById('help');
  const help = document.getElementById('keys-help');
  helpButton.addEventListener('click', () => {
    help.hidden = !help.hidden;
    helpButton.setAttribute('aria-expanded', String(!help.hidden));
    fit();
  });

  // The program's end unwinds it with an ExitStatus, through the promise
  // that last woke it; that is how it ends, not a failure.
  window.addEventListener('unhandledrejection', event => {
    if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
  });

  // --- the screen's size and place ---

  // A phone (a touch screen its pointer): cells of whole device pixels.
  const phone = matchMedia('(pointer: coarse)');

  // The smallest number of device pixels that is a whole number of CSS
  // pixels. Some browsers lay pages out in CSS pixels and round each box
  // to whole ones before scaling them to device pixels: a box whose place
  // or size is not a whole number of both lands a device pixel off.
  function deviceStep(ratio) {
    for (let step = 1; step <= 64; ++step) {
      const css = step / ratio;
      if (Math.abs(css - Math.round(css)) < 1e-3) return step;
    }
    return 1;
  }

  // Cells of whole device pixels filling as much of the room as they can,
  // as near square as whole device pixels allow.
  function cellFit(roomWidth, roomHeight) {
    let cellWidth = Math.floor(roomWidth / COLUMNS);
    let cellHeight = Math.round(cellWidth * CELL_HEIGHT / CELL_WIDTH);
    if (cellHeight * ROWS > roomHeight) {
      cellHeight = Math.floor(roomHeight / ROWS);
      cellWidth = Math.min(cellWidth, Math.round(cellHeight * CELL_WIDTH / CELL_HEIGHT));
    }
    return [Math.max(1, cellWidth), Math.max(1, cellHeight)];
  }

  // The screen at the largest whole multiple of its size that fits its
  // room, in device pixels, so that every pixel stays a crisp square; a
  // zoomed window too, whatever its ratio. A phone's device pixels are too
  // small to see one by one, and its room too small for the screen at one
  // CSS pixel a pixel: there the screen fills the width (or the height, on
  // its side) in cells of whole device pixels, every cell alike. A room
  // smaller than the screen's own pixels gets all of it, scaled down.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const viewport = window.visualViewport;
    // What an on-screen keyboard leaves of the window, pinch-zoom aside.
    const height = Math.min(window.innerHeight, viewport ? viewport.height * viewport.scale : Infinity);
    body.style.height = `${height}px`;
    // The room, from its first device pixel on a step (a line above it
    // may end between two).
    const step = deviceStep(ratio);
    const onStep = length => Math.ceil(length / step) * step;
    const box = room.getBoundingClientRect();
    const roomLeft = onStep(box.left * ratio - 1e-3), roomTop = onStep(box.top * ratio - 1e-3);
    const roomWidth = Math.max(1, Math.floor(box.right * ratio + 1e-3) - roomLeft);
    const roomHeight = Math.max(1, Math.floor(box.bottom * ratio + 1e-3) - roomTop);
    const scale = Math.floor(Math.min(roomWidth / canvas.width, roomHeight / canvas.height));
    const withinStep = length => Math.max(step, Math.floor(length / step) * step);  // the stage stays in its room
    let cell = null;
    let pictureWidth, pictureHeight;
    if (scale < 1) {
      pictureWidth = Math.min(withinStep(roomWidth), Math.floor(roomHeight * canvas.width / canvas.height));
      pictureHeight = Math.min(withinStep(roomHeight), Math.round(pictureWidth * canvas.height / canvas.width));
    } else {
      cell = phone.matches ? cellFit(roomWidth, roomHeight) : [CELL_WIDTH * scale, CELL_HEIGHT * scale];
      pictureWidth = cell[0] * COLUMNS;
      pictureHeight = cell[1] * ROWS;
    }
    // The stage: the picture, a little black after it, on the steps.
    const stageWidth = onStep(pictureWidth), stageHeight = onStep(pictureHeight);
    const left = roomLeft + Math.max(0, Math.floor((roomWidth - pictureWidth) / 2 / step) * step);
    const top = roomTop + Math.max(0, Math.floor((roomHeight - pictureHeight) / 2 / step) * step);
    Object.assign(stage.style, {
      width: `${stageWidth / ratio}px`, height: `${stageHeight / ratio}px`,
      left: `${left / ratio - box.left}px`, top: `${top / ratio - box.top}px`,
    });
    cellBox = [pictureWidth / COLUMNS / ratio, pictureHeight / ROWS / ratio];
    Object.assign(textLayer.style, {
      width: `${pictureWidth / ratio}px`, height: `${pictureHeight / ratio}px`,
      fontSize: `${cellBox[0] / 0.6}px`, lineHeight: `${cellBox[1]}px`,  // monospace: 0.6 em a character
    });
    placeKeyboard();
    place(cell, pictureWidth, pictureHeight, stageWidth, stageHeight);
  }

  // The picture drawn afresh into view, when where it lands has changed;
  // `cell` null for a picture scaled down.
  function place(cell, pictureWidth, pictureHeight, width, height) {
    const key = `${cell ? cell.join('x') : `${pictureWidth}x${pictureHeight}`} ${width}x${height}`;
    if (placing && placing.key === key) return;
    if (!cell) {
      placing = { key, shrunk: true };
    } else {
      const scale = cell[0] / CELL_WIDTH;
      placing = {
        key,
        scale: Number.isInteger(scale) && cell[1] === scale * CELL_HEIGHT ? scale : 0,
        columns: cellMap(canvas.width, CELL_WIDTH, cell[0]),
        rows: cellMap(canvas.height, CELL_HEIGHT, cell[1]),
      };
    }
    placing.width = pictureWidth;
    placing.height = pictureHeight;
    view.width = width;
    view.height = height;
    drawView(0, 0, canvas.width, canvas.height);
  }

  // A change of devicePixelRatio alone (the window moved to another
  // screen, the page zoomed) is no resize.
  let ratioQuery = null;
  function watchRatio() {
    if (ratioQuery) ratioQuery.removeEventListener('change', ratioChanged);
    ratioQuery = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    ratioQuery.addEventListener('change', ratioChanged);
  }
  function ratioChanged() {
    watchRatio();
    fit();
  }
  watchRatio();
  window.addEventListener('resize', fit);
  phone.addEventListener('change', fit);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', fit);

  start();
})();
