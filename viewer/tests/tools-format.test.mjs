// Length, area and angle texts in each unit, with and without the blank before the unit.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fixed, lengthText, areaText, angleText } from '../tools/format.js';

test('lengths: metres with three decimals, millimetres with one', () => {
  const table = [
    [1250, 'mm', true, '1250.0 mm'], [1250, 'm', true, '1.250 m'], [0, 'mm', true, '0.0 mm'],
    [0.04, 'mm', true, '0.0 mm'], [-0.04, 'mm', true, '0.0 mm'], [-12.35, 'mm', true, '-12.3 mm'],
    [1234567.89, 'm', true, '1234.568 m'], [1250, 'mm', false, '1250.0mm'], [1250, 'm', false, '1.250m'],
    [0.4, 'm', false, '0.000m'],
  ];
  for (const [v, unit, blank, want] of table) assert.equal(lengthText(v, unit, blank), want, `${v} ${unit} ${blank}`);
});

test('areas: square metres with four decimals, square millimetres with one', () => {
  const table = [
    [1e6, 'mm', true, '1000000.0 mm\u00b2'], [1e6, 'm', true, '1.0000 m\u00b2'], [12345678, 'm', true, '12.3457 m\u00b2'],
    [2.25, 'mm', false, '2.3mm\u00b2'], [12345678, 'm', false, '12.3457m\u00b2'],
  ];
  for (const [v, unit, blank, want] of table) assert.equal(areaText(v, unit, blank), want, `${v} ${unit} ${blank}`);
});

test('angles: degrees with two decimals; no "-0" from tiny negatives', () => {
  for (const [v, want] of [[90, '90.00\u00b0'], [45.005, '45.01\u00b0'], [0, '0.00\u00b0'], [-0.001, '0.00\u00b0'], [179.999, '180.00\u00b0']]) {
    assert.equal(angleText(v), want, String(v));
  }
  assert.equal(fixed(-0.0001, 3), '0.000');
  assert.equal(fixed(-0.5, 0), '-1');
});
