// An owning array with its length and an empty flag: the histograms, grids
// and patterns of the calculators.
#pragma once
#include <algorithm>
#include <cstddef>

template <typename T>
struct StDataGeneric {
  T* data = nullptr;
  std::size_t size = 0;
  bool empty = true;

  StDataGeneric() = default;
  StDataGeneric(const StDataGeneric& other) { copyFrom(other); }
  StDataGeneric& operator=(const StDataGeneric& other) {
    if (this != &other) {
      freeMem();
      copyFrom(other);
    }
    return *this;
  }
  StDataGeneric(StDataGeneric&& other) noexcept { takeFrom(other); }
  StDataGeneric& operator=(StDataGeneric&& other) noexcept {
    if (this != &other) {
      freeMem();
      takeFrom(other);
    }
    return *this;
  }
  ~StDataGeneric() { freeMem(); }

  void freeMem() {
    if (size != 0) {
      delete[] data;
      data = nullptr;
      size = 0;
      empty = true;
    }
  }

  // Releases the old array and makes a new one of n elements (left unset);
  // n = 0 leaves the record empty.
  void allocate(std::size_t n) {
    freeMem();
    if (n != 0) {
      data = new T[n];
      size = n;
      empty = false;
    }
  }

  // Hands this record's buffer over to `target`; this record is left empty.
  void moveTo(StDataGeneric& target) {
    if (&target == this) return;
    target.freeMem();
    target.takeFrom(*this);
  }

 private:
  void copyFrom(const StDataGeneric& other) {
    if (other.size != 0) {
      data = new T[other.size];
      std::copy(other.data, other.data + other.size, data);
      size = other.size;
      empty = false;
    }
  }
  void takeFrom(StDataGeneric& other) {
    data = other.data;
    size = other.size;
    empty = other.size == 0;
    other.data = nullptr;
    other.size = 0;
    other.empty = true;
  }
};
