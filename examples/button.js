// Wait up to ten seconds for three presses of a button on D17 (wired to
// 3.3 V, pulled down), lighting LED1 while the button is held.
var presses = 0;
function finish() {
  clearWatch();
  clearTimeout(timeout);
  digitalWrite(LED1, 0);
  print(presses + " presses");
}
pinMode(D17, "input_pulldown");
setWatch(function (e) {
  digitalWrite(LED1, e.state);
  if (!e.state) return;
  print("pressed " + (++presses));
  if (presses == 3) finish();
}, D17, { repeat: true, edge: "both", debounce: 20 });
var timeout = setTimeout(finish, 10000);
