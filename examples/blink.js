// Blink LED1 five times, twice a second, then leave it off.
// Run: kavoro examples/blink.js  (needs write access to /sys/class/gpio)
var on = false;
var blinks = 0;
var timer = setInterval(function () {
  on = !on;
  digitalWrite(LED1, on);
  if (!on && ++blinks == 5) {
    clearInterval(timer);
    print("blinked " + blinks + " times");
  }
}, 250);
