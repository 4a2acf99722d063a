// The real command handler (shell/commands) for page tests: its pipe program runs as a child,
// one JSON request per line in, one answer per line out, in order.
import { spawn } from 'node:child_process';
import readline from 'node:readline';

export function startCommandPipe(program = process.env.COMMAND_PIPE) {
  if (!program) throw new Error('COMMAND_PIPE is not set');
  const child = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  return {
    call: (cmd, args) => new Promise((resolve) => {
      waiting.push(resolve);
      child.stdin.write(JSON.stringify({ cmd, args: args ?? {} }) + '\n');
    }),
    close: () => new Promise((resolve) => { child.on('exit', resolve); child.stdin.end(); }),
  };
}
