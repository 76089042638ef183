// Supersphere shapes (cubic, octahedral, dodecahedral, polyhedral) that cut a
// grain, and the bounding box of an atom list.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "grain/nanograin.h"

// A shape is the set of points whose sum of powers S(x/a, y/b, z/c) is at most
// R^p; each derived class says which sum.
class CSuperSphere {
 public:
  double Rp;                // R^p, the right-hand side of every test
  std::string description;  // name and parameters, as the parameter header shows them
  std::string name;
  double p;
  double R;                    // size of the shape in Angstrom
  double a = 1, b = 1, c = 1;  // divisors of x, y and z

  CSuperSphere(std::string name, double p, double R);
  CSuperSphere(std::string name, double p, double R, double a, double b, double c);
  virtual ~CSuperSphere() = default;
  // True when the point lies inside the shape or on its surface.
  virtual bool isValid(const double& x, const double& y, const double& z) = 0;
};

class CCubic : public CSuperSphere {
 public:
  using CSuperSphere::CSuperSphere;
  bool isValid(const double& x, const double& y, const double& z) override;
};

class COctahedral : public CSuperSphere {
 public:
  using CSuperSphere::CSuperSphere;
  bool isValid(const double& x, const double& y, const double& z) override;
};

class CDodecahedral : public CSuperSphere {
 public:
  using CSuperSphere::CSuperSphere;
  bool isValid(const double& x, const double& y, const double& z) override;
};

// Cubic sum plus the octahedral and dodecahedral sums weighted by 1/q1^p and 1/q2^p.
class CPolyhedral : public CSuperSphere {
 public:
  double q1, q2;
  double invQ1p, invQ2p;

  CPolyhedral(double p, double R, double q1, double q2);
  CPolyhedral(double p, double R, double q1, double q2, double a, double b, double c);
  bool isValid(const double& x, const double& y, const double& z) override;

 private:
  void addWeights();
};

// The sums behind the shapes, over scaled coordinates.
double cubicSum(double X, double Y, double Z, double p);
double octahedralSum(double X, double Y, double Z, double p);
double dodecahedralSum(double X, double Y, double Z, double p);

namespace NanoGrain {

// Bounding box of an atom list; an empty list leaves the minima at +infinity
// and the maxima at -infinity.
struct StMinMax {
  double xmin, xmax, ymin, ymax, zmin, zmax;

  void searchForMinMax(const std::vector<StAtom>& atoms);
  double getMaxAbs() const;  // largest of the three maxima
  double getMinAbs() const;  // smallest of the three minima
  double getMinPos() const;  // smallest of the three maxima
};

// The shape of a `geometry` word ("cubic", "oct", "dod", anything else is
// "poly") and its parameter text, with size R. Parameters that are missing,
// surplus or not positive throw a GrainError that says what the shape takes.
std::unique_ptr<CSuperSphere> makeSuperSphere(const std::string& geometry, const std::string& params, double R);

// The mean position of `atoms` (all atoms alike), summed in a fixed order so
// the result does not depend on the thread count.
StVector meanPosition(const std::vector<StAtom>& atoms);

}  // namespace NanoGrain
