#pragma once

// A complex work value of the spectral transforms.
struct Complex {
    float re, im;
};

inline Complex operator*(const Complex& a, const Complex& b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Complex operator+(const Complex& a, const Complex& b) { return {a.re + b.re, a.im + b.im}; }
inline Complex operator-(const Complex& a, const Complex& b) { return {a.re - b.re, a.im - b.im}; }

// Transforms N = 2^log2N values in place, radix 2 in single precision.
// direction +1 gives (1/N) sum y[m] e^(+2 pi i k m / N), direction -1 gives
// sum y[m] e^(-2 pi i k m / N) without scaling.
void ComplexFFT(Complex* values, int log2N, int direction);
