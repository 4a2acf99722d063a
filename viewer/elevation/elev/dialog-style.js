// The Elevation dialog's style sheet (light panel over the page, whatever the page's theme).
export const dialogStyle = `
.qw3d-elevation { width: min(1450px, 95vw); max-height: 92vh; padding: 0; border: 1px solid #c8ced6; border-radius: 8px;
  background: #f8f9fb; color: #15202b; font: 14px/1.35 system-ui, sans-serif; overflow: auto; }
.qw3d-elevation::backdrop { background: rgba(10, 16, 24, 0.45); }
.qw3d-elevation header { display: flex; align-items: center; justify-content: space-between; padding: 10px 16px;
  border-bottom: 1px solid #dde2e8; position: sticky; top: 0; background: #f8f9fb; z-index: 1; }
.qw3d-elevation h2 { margin: 0; font-size: 18px; }
.qw3d-elevation .qe-settings, .qw3d-elevation .qe-blocks, .qw3d-elevation footer { display: flex; flex-wrap: wrap; gap: 12px;
  align-items: end; padding: 10px 16px; }
.qw3d-elevation label { display: flex; flex-direction: column; gap: 2px; font-size: 12px; color: #445; }
.qw3d-elevation label.qe-check { flex-direction: row; align-items: center; gap: 6px; font-size: 13px; color: #15202b; }
.qw3d-elevation input[type=number], .qw3d-elevation input[type=text], .qw3d-elevation select { padding: 3px 5px;
  border: 1px solid #b9c1cb; border-radius: 4px; background: #fff; color: #15202b; font: inherit; }
.qw3d-elevation .qe-settings input[type=number] { width: 110px; }
.qw3d-elevation button { padding: 5px 12px; border: 1px solid #9aa5b1; border-radius: 4px; background: #fff; color: #15202b;
  font: inherit; cursor: pointer; }
.qw3d-elevation button.primary { background: #1e5ac8; border-color: #1e5ac8; color: #fff; }
.qw3d-elevation button:disabled { opacity: 0.5; cursor: default; }
.qw3d-elevation .qe-table { max-height: 32vh; overflow: auto; margin: 0 16px; border: 1px solid #dde2e8; background: #fff; }
.qw3d-elevation table { border-collapse: collapse; width: 100%; font-size: 13px; }
.qw3d-elevation th { position: sticky; top: 0; background: #eef1f5; text-align: left; padding: 4px 6px; }
.qw3d-elevation td { padding: 2px 6px; border-top: 1px solid #eef1f5; }
.qw3d-elevation td input[type=number] { width: 90px; }
.qw3d-elevation td input[type=text] { width: 70px; }
.qw3d-elevation td.qe-name { max-width: 220px; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.qw3d-elevation canvas.qe-preview { display: block; width: calc(100% - 32px); height: auto; margin: 10px 16px; border: 1px solid #dde2e8;
  background: #fff; }
.qw3d-elevation .qe-bottom { position: sticky; bottom: 0; background: #f8f9fb; border-top: 1px solid #dde2e8; z-index: 1; }
.qw3d-elevation .qe-status { padding: 6px 16px 12px; min-height: 1.4em; color: #15202b; }
.qw3d-elevation .qe-status.error { color: #c0392b; }
`;
