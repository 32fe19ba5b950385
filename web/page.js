// The page around the program: the canvas it draws on, the keys it takes,
// the clock its delays run by, and what the page says when it ends. The
// program's side of these calls is web_device.cpp.
'use strict';
(() => {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const below = document.getElementById('below');
  const breakButton = document.getElementById('break');
  const statusLine = document.getElementById('status');
  const download = document.getElementById('download');
  const againButton = document.getElementById('again');
  const errorLine = document.getElementById('error');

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

  function ended(text, error) {
    document.body.dataset.program = 'ended';
    statusLine.textContent = text;
    errorLine.textContent = error;
    errorLine.hidden = !error;
    breakButton.hidden = true;
    againButton.hidden = false;
    program = null;
    fit();
  }

  // What the program calls (web_device.cpp).
  const page = {
    now: () => clock.now(),
    sleep: ms => new Promise(resolve => clock.after(ms, resolve)),
    input: () => new Promise(resolve => { wakeProgram = resolve; }),
    show(pixels, width, height, rectangles) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        fit();
      }
      const image = new ImageData(pixels, width, height);
      for (let i = 0; i < rectangles.length; i += 4)
        context.putImageData(image, 0, 0, rectangles[i], rectangles[i + 1], rectangles[i + 2], rectangles[i + 3]);
      if (firstPicture) {
        firstPicture = false;
        performance.mark('vaqapp first picture');
      }
    },
    started() {
      document.body.dataset.program = 'running';
      const starting = program;
      clock.after(0, () => blink(starting));
    },
    bell: beep,
    finished(exitCode, messageLine) {
      offerFile();
      ended(`vaqapp ended with ${exitCode}`, messageLine);
    },
  };

  // The page's body says how the program is: starting, running or ended.
  function start() {
    document.body.dataset.program = 'starting';
    statusLine.textContent = '';
    errorLine.hidden = true;
    download.hidden = true;
    if (download.href) URL.revokeObjectURL(download.href);
    download.removeAttribute('href');
    againButton.hidden = true;
    breakButton.hidden = false;
    fit();
    program = {
      page,
      printErr: text => console.warn(text),
      onAbort: what => ended('vaqapp stopped', String(what)),
    };
    createVaqapp(program).catch(failure => ended('vaqapp could not start', String(failure)));
    canvas.focus();
  }

  function modifiers(event) {
    return (event.shiftKey ? SHIFT : 0) | (event.ctrlKey ? CTRL : 0) | (event.altKey ? ALT : 0) |
           (event.metaKey ? META : 0) | (event.getModifierState('AltGraph') ? ALT_GRAPH : 0);
  }

  // Every key goes to the program while it runs, wherever the focus is; the
  // browser acts only on what the PC has no key for.
  window.addEventListener('keydown', event => {
    if (!program || !program._web_key_down || event.isComposing) return;
    program.stringToUTF8(event.code, program._web_key_code_text(), KEY_TEXT_BYTES);
    program.stringToUTF8(event.key, program._web_key_name_text(), KEY_TEXT_BYTES);
    if (program._web_key_down(modifiers(event))) {
      event.preventDefault();
      wake();
    } else if (event.key === 'Alt') {
      event.preventDefault();  // or the browser's menu bar takes the focus when Alt is let go
    }
  }, true);

  // The program's end unwinds it with an ExitStatus, through the promise
  // that last woke it; that is how it ends, not a failure.
  window.addEventListener('unhandledrejection', event => {
    if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
  });

  breakButton.addEventListener('click', () => {
    if (program && program._web_ctrl_break) {
      program._web_ctrl_break();
      wake();
    }
    canvas.focus();
  });
  againButton.addEventListener('click', start);

  // The screen at the largest whole multiple of its size that fits the
  // window, in device pixels, so that every pixel stays a crisp square; a
  // window smaller than the screen gets it shrunk to fit.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const roomWidth = window.innerWidth;
    const roomHeight = window.innerHeight - below.offsetHeight - errorLine.offsetHeight;
    const scale = Math.floor(Math.min(roomWidth * ratio / canvas.width, roomHeight * ratio / canvas.height));
    const width = scale >= 1 ? canvas.width * scale / ratio
                             : Math.max(1, Math.min(roomWidth, roomHeight * canvas.width / canvas.height));
    canvas.style.width = `${width}px`;
    canvas.style.height = `${width * canvas.height / canvas.width}px`;
  }
  window.addEventListener('resize', fit);

  start();
})();
