// The link-based methods' iteration: measure, choose a direction, search the
// step, move. The conjugate directions are built in total flows (the
// objective's Hessian is diagonal there: the links' time derivatives) and
// applied to the whole flow state, so the select-link parts and every class
// move with the same weights.
#include <cmath>

#include "assignment/link_based.hpp"

namespace routelace::assignment {

namespace {

// Keeps a conjugate direction from collapsing onto the previous one.
constexpr double kConjugateLimit = 1.0 - 1e-5;

double weighted_dot(std::span<const double> weight, std::span<const double> u, std::span<const double> v) {
  double total = 0.0;
  for (std::size_t a = 0; a < weight.size(); ++a) total += weight[a] * u[a] * v[a];
  return total;
}

std::vector<double> difference(std::span<const double> u, std::span<const double> v) {
  std::vector<double> out(u.size());
  for (std::size_t a = 0; a < u.size(); ++a) out[a] = u[a] - v[a];
  return out;
}

class LinkBasedSolver final : public Solver {
 public:
  LinkBasedSolver(const Problem& problem, LinkMethod method, std::size_t workers)
      : problem_(problem), method_(method), layout_(problem), loader_(problem, workers, true) {}

  void run(double target_gap, std::int32_t max_iter, Interrupt& interrupt) override;
  std::span<const double> state() const override { return x_; }

 private:
  void start(Interrupt& interrupt);
  void measure_current(Interrupt& interrupt, double seconds);
  void move();
  std::vector<double> direction(std::span<const double> flow, std::span<const double> hessian);
  bool bi_conjugate(std::span<const double> flow, std::span<const double> hessian, std::vector<double>& s);
  double conjugate_weight(std::span<const double> flow, std::span<const double> hessian) const;
  std::vector<double> total(std::span<const double> state) const {
    std::vector<double> out(layout_.links);
    total_flow(problem_, layout_, state, out);
    return out;
  }

  const Problem& problem_;
  LinkMethod method_;
  StateLayout layout_;
  AonLoader loader_;
  std::vector<double> x_, y_, previous_, before_previous_, time_;
  std::int32_t iteration_ = 0;  // the number of the current solution x_
  bool measured_ = false;       // y_ and time_ belong to x_
  int directions_ = 0;          // previous directions available (0 to 2)
  double previous_step_ = 1.0;
  double step_ = 1.0;  // the step that made x_
};

void LinkBasedSolver::start(Interrupt& interrupt) {
  std::vector<double> free_flow(layout_.links, 0.0), time(layout_.links);
  problem_.delays.times(free_flow, time);
  std::vector<double> state(layout_.size);
  loader_.load(time, state, interrupt);
  x_ = std::move(state);
  iteration_ = 1;
}

void LinkBasedSolver::measure_current(Interrupt& interrupt, double seconds) {
  std::vector<double> time = link_times(problem_, x_);
  std::vector<double> load(layout_.size);
  const double shortest = loader_.load(time, load, interrupt);
  y_ = std::move(load);
  time_ = std::move(time);
  measured_ = true;
  records_.push_back(
      measure(problem_, iteration_, experienced_cost(problem_, layout_, x_, time_), shortest, step_, seconds));
}

void LinkBasedSolver::run(double target_gap, std::int32_t max_iter, Interrupt& interrupt) {
  const RunClock clock(seconds_);
  if (iteration_ == 0) start(interrupt);
  for (;;) {
    interrupt.checkpoint();
    if (!measured_) measure_current(interrupt, clock.seconds());
    if (records_.back().relative_gap <= target_gap || iteration_ >= max_iter || method_ == LinkMethod::aon) return;
    move();
  }
}

double LinkBasedSolver::conjugate_weight(std::span<const double> flow, std::span<const double> hessian) const {
  const std::vector<double> fw = difference(total(y_), flow);
  const std::vector<double> previous = difference(total(previous_), flow);
  const double numerator = weighted_dot(hessian, previous, fw);
  const double denominator = numerator - weighted_dot(hessian, previous, previous);
  if (denominator == 0.0) return 0.0;
  const double alpha = numerator / denominator;
  if (alpha > kConjugateLimit) return kConjugateLimit;
  return alpha < 0.0 || !std::isfinite(alpha) ? 0.0 : alpha;
}

// Weights of the new, the previous and the one-before target after
// Mitradjieva and Lindberg: mu makes the direction conjugate to the one
// before last and nu to the last. A negative mu or nu is dropped (that
// condition is given up, as CFW does with a negative weight); false when
// the last step went the whole way (the last direction is then void) or
// the weights would all but drop the new target (the caller falls back to
// CFW).
bool LinkBasedSolver::bi_conjugate(std::span<const double> flow, std::span<const double> hessian,
                                   std::vector<double>& s) {
  const double tau = previous_step_;
  if (!(tau < 1.0)) return false;
  const std::vector<double> fw = difference(total(y_), flow);
  const std::vector<double> previous = difference(total(previous_), flow);
  const std::vector<double> before = difference(total(before_previous_), flow);
  std::vector<double> older(layout_.links), apart(layout_.links);
  for (std::size_t a = 0; a < layout_.links; ++a) {
    older[a] = tau * previous[a] + (1.0 - tau) * before[a];  // the direction before last, seen from x_
    apart[a] = before[a] - previous[a];
  }
  auto non_negative = [](double value) { return std::isfinite(value) && value > 0.0 ? value : 0.0; };
  const double older_curvature = weighted_dot(hessian, older, apart);
  const double mu = non_negative(older_curvature != 0.0 ? -weighted_dot(hessian, older, fw) / older_curvature : 0.0);
  const double previous_curvature = weighted_dot(hessian, previous, previous);
  const double nu = non_negative(previous_curvature != 0.0 ? -weighted_dot(hessian, previous, fw) / previous_curvature +
                                                                 mu * tau / (1.0 - tau)
                                                           : 0.0);
  const double beta0 = 1.0 / (1.0 + mu + nu);
  if (!(beta0 > 1.0 - kConjugateLimit)) return false;
  const double beta1 = nu * beta0, beta2 = mu * beta0;
  for (std::size_t i = 0; i < layout_.size; ++i)
    s[i] = beta0 * y_[i] + beta1 * previous_[i] + beta2 * before_previous_[i];
  return true;
}

std::vector<double> LinkBasedSolver::direction(std::span<const double> flow, std::span<const double> hessian) {
  std::vector<double> s = y_;
  if (method_ == LinkMethod::bfw && directions_ >= 2 && bi_conjugate(flow, hessian, s)) return s;
  if ((method_ == LinkMethod::cfw || method_ == LinkMethod::bfw) && directions_ >= 1) {
    const double alpha = conjugate_weight(flow, hessian);
    for (std::size_t i = 0; i < layout_.size; ++i) s[i] = alpha * previous_[i] + (1.0 - alpha) * y_[i];
  }
  return s;
}

void LinkBasedSolver::move() {
  const std::vector<double> flow = total(x_);
  std::vector<double> hessian(layout_.links);
  problem_.delays.derivatives(flow, hessian);
  std::vector<double> s = direction(flow, hessian);
  double step = 1.0 / (iteration_ + 1.0);
  if (method_ != LinkMethod::msa) {
    const std::vector<double> along = difference(total(s), flow);
    double fixed_slope = 0.0;
    for (std::size_t c = 0; c < layout_.classes; ++c) {
      const DemandClass& demand_class = problem_.classes[c];
      const std::size_t at = layout_.class_flow(c);
      for (std::size_t a = 0; a < layout_.links; ++a)
        fixed_slope += demand_class.pce * demand_class.fixed_cost[a] * (s[at + a] - x_[at + a]);
    }
    step = exact_line_search(problem_.delays, flow, along, fixed_slope);
  }
  for (std::size_t i = 0; i < layout_.size; ++i) x_[i] += step * (s[i] - x_[i]);
  before_previous_ = std::move(previous_);
  previous_ = std::move(s);
  // A zero step leaves nothing to be conjugate to: start afresh from FW.
  directions_ = step > 0.0 ? std::min(directions_ + 1, 2) : 0;
  previous_step_ = step;
  step_ = step;
  ++iteration_;
  measured_ = false;
}

}  // namespace

std::unique_ptr<Solver> make_link_based_solver(const Problem& problem, LinkMethod method, std::size_t workers) {
  return std::make_unique<LinkBasedSolver>(problem, method, workers);
}

}  // namespace routelace::assignment
