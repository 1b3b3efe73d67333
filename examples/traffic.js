// A traffic light as a state machine: each state knows how long it lasts
// and which comes next; the light steps through one full cycle.
class State {
  constructor(name, ms, next) {
    this.name = name;
    this.ms = ms;
    this.next = next;
  }
}

class TrafficLight {
  constructor(states, first) {
    this.states = {};
    states.forEach((s) => { this.states[s.name] = s; });
    this.current = this.states[first];
    this.steps = 0;
  }
  run(steps, done) {
    print("light is " + this.current.name);
    if (++this.steps > steps) return done(this.steps - 1);
    setTimeout(() => {
      this.current = this.states[this.current.next];
      this.run(steps, done);
    }, this.current.ms);
  }
}

var light = new TrafficLight([
  new State("red", 300, "red-amber"),
  new State("red-amber", 100, "green"),
  new State("green", 300, "amber"),
  new State("amber", 100, "red"),
], "red");
light.run(4, (n) => print(n + " changes, back to " + light.current.name));
