// The real command handler (shell/commands) for the page tests' native checks: calls go to the
// moxilyn_run_command program as JSON lines. MOXILYN_RUN_COMMAND names it (set by CMake).
import { spawn } from 'node:child_process';
import path from 'node:path';
import { existsSync } from 'node:fs';
import { REPO } from '../page/rewrite.mjs';

export const runCommandPath = () => process.env.MOXILYN_RUN_COMMAND ?? path.join(REPO, 'build/shell/commands/tests/moxilyn_run_command');
export const haveRunCommand = () => existsSync(runCommandPath());

// Runs [name, args] calls in order in one process; answers [{ok, value} | {ok: false, error}].
export function runCommands(calls) {
  return new Promise((resolve, reject) => {
    const child = spawn(runCommandPath(), [], { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (d) => { out += d; });
    child.on('error', reject);
    child.on('close', (code) => {
      if (code !== 0) { reject(new Error('moxilyn_run_command exited ' + code)); return; }
      resolve(out.split('\n').filter(Boolean).map((l) => JSON.parse(l)));
    });
    for (const c of calls) child.stdin.write(JSON.stringify(c) + '\n');
    child.stdin.end();
  });
}

// One program for a whole test, answering calls one at a time as they come: for page tests whose
// commands depend on each other within one viewer run (files an export created and may take
// back). Answers {call(name, args) -> {ok, value} | {ok: false, error}, close()}.
export function startCommandSession() {
  const child = spawn(runCommandPath(), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  let buffered = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => {
    buffered += d;
    for (let nl; (nl = buffered.indexOf('\n')) >= 0;) {
      const line = buffered.slice(0, nl);
      buffered = buffered.slice(nl + 1);
      if (line) waiting.shift()?.(JSON.parse(line));
    }
  });
  return {
    call: (name, args) => new Promise((resolve) => {
      waiting.push(resolve);
      child.stdin.write(JSON.stringify([name, args ?? {}]) + '\n');
    }),
    close: () => new Promise((resolve) => { child.on('close', resolve); child.stdin.end(); }),
  };
}
